// An address as logs and messages show it. A user name and password written
// into a URL ("https://user:secret@host/bank.zip") are credentials: they
// reach the server and nothing else, neither a log line nor a bank state
// nor an error message.
#pragma once

#include <string>

namespace tavik {

/** `url` with the user information of its authority, and of every
 *  authority after a "://" further on (an address in its query), replaced
 *  by "***". The first authority starts after the scheme and its slashes
 *  (or at the start, for text without both); each ends at the first "/",
 *  "\", "?" or "#"; its user information is all of it up to its last "@".
 *  Text without user information is returned unchanged. */
std::string redactedUrl (const std::string& url);

} // namespace tavik

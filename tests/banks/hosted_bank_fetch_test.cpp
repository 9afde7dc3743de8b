// Hosted banks against a real HTTPS server on loopback: the whole way from
// the address to the cache, every refusal on the way, hostile archives, and
// the bank control and render tool picking a download up later. Every test
// checks that the cache holds nothing but what it should.
#include "bank_control.h"
#include "bank_files.h"
#include "hosted_bank_fetch.h"
#include "hosted_fetch_worker.h"
#include "https_test_server.h"
#include "redacted_url.h"
#include "run_command.h"
#include "runtime_bank_loader.h"
#include "scoped_variable.h"
#include "scratch_bank.h"
#include "temp_directory.h"
#include "zip_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <langinfo.h>
#include <memory>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using tavik::test::HttpsTestServer;
using tavik::test::ScopedVariable;
using tavik::test::TempDirectory;
using tavik::test::zipBytes;
using tavik::test::ZipEntry;

std::string readText (const std::string& path)
{
	std::ifstream in (path, std::ios::binary);
	return std::string (std::istreambuf_iterator<char> (in), {});
}

std::string digestOf (const std::string& bytes)
{
	return tavik::sha256Hex (reinterpret_cast<const uint8_t*> (bytes.data ()), bytes.size ());
}

// The scratch bank's files as archive entries under `prefix`.
std::vector<ZipEntry> scratchBankEntries (const std::string& prefix)
{
	TempDirectory source;
	tavik::test::writeScratchBank (source);
	std::vector<ZipEntry> entries;
	if (!prefix.empty ())
		entries.push_back (ZipEntry::folder (prefix));
	for (const char* name : {"bank.json", "inst.json", "hit.wav"})
		entries.push_back (ZipEntry::file (prefix + name, readText (source.path (name))));
	return entries;
}

class HostedBankFetch : public testing::Test
{
protected:
	HostedBankFetch () : served (temp.path ("served")), dataHome ("XDG_DATA_HOME", temp.path ("data").c_str ())
	{
		fs::create_directories (served);
		fs::create_directories (temp.path ("server"));
		server = std::make_unique<HttpsTestServer> (served, temp.path ("server"));
		options.download.caFile = server->caFile ();
		options.download.connectTimeoutSeconds = 5;
		options.download.stallTimeoutSeconds = 2;
		options.download.totalTimeoutSeconds = 30;
	}

	void SetUp () override { ASSERT_TRUE (server->running ()) << server->failure (); }

	/** Serves `bytes` as /files/NAME and gives its digest. */
	std::string serve (const std::string& name, const std::string& bytes)
	{
		temp.write ("served/" + name, bytes);
		return digestOf (bytes);
	}

	std::string cacheRoot () const { return temp.path ("data/Tavik/banks"); }

	std::set<std::string> cacheEntries () const
	{
		std::set<std::string> names;
		std::error_code error;
		for (fs::directory_iterator it (cacheRoot (), error), end; !error && it != end; it.increment (error))
			names.insert (it->path ().filename ().string ());
		return names;
	}

	bool fetch (const std::string& url, const std::string& digest, std::string& error)
	{
		std::string directory;
		const bool ok = tavik::fetchHostedBank (url, digest, directory, error, options);
		EXPECT_EQ (ok, !directory.empty ());
		EXPECT_EQ (ok, error.empty ()) << error;
		return ok;
	}

	/** The fetch fails with `expected` (or, when empty, any reason) and
	 *  leaves the cache empty. */
	void expectRefused (const std::string& url, const std::string& digest, const std::string& expected)
	{
		std::string error;
		EXPECT_FALSE (fetch (url, digest, error)) << url;
		if (expected.empty ())
			EXPECT_FALSE (error.empty ());
		else
			EXPECT_EQ (error, expected) << url;
		EXPECT_EQ (cacheEntries (), std::set<std::string> ()) << url;
	}

	/** An archive of `entries` served and fetched: the reason it fails. */
	std::string refusalOf (const std::vector<ZipEntry>& entries) { return refusalOfBytes (zipBytes (entries)); }

	std::string refusalOfBytes (const std::string& bytes)
	{
		static int count = 0;
		const std::string name = "hostile" + std::to_string (++count) + ".zip";
		const std::string digest = serve (name, bytes);
		std::string error;
		EXPECT_FALSE (fetch (server->url ("/files/" + name), digest, error)) << name;
		EXPECT_EQ (cacheEntries (), std::set<std::string> ()) << name;
		return error;
	}

	TempDirectory temp;
	std::string served;
	ScopedVariable dataHome;
	// A proxy in the environment would be asked for loopback addresses too.
	ScopedVariable httpsProxy {"https_proxy", nullptr}, httpsProxyUpper {"HTTPS_PROXY", nullptr},
		allProxy {"all_proxy", nullptr}, allProxyUpper {"ALL_PROXY", nullptr}, certFile {"SSL_CERT_FILE", nullptr};
	std::unique_ptr<HttpsTestServer> server;
	tavik::HostedFetchOptions options;
};

TEST_F (HostedBankFetch, DownloadsUnpacksAndCachesABankThatThenLoadsWithoutTheNetwork)
{
	const std::string digest = serve ("wrapped.zip", zipBytes (scratchBankEntries ("Scratch Bank/")));
	// What a host that ended mid-download left: gone once it is an hour old.
	const std::string abandoned = digest + ".staging-12", live = std::string (64, '7') + ".staging-34";
	fs::create_directories (cacheRoot () + "/" + abandoned + "/content");
	fs::create_directories (cacheRoot () + "/" + live);
	fs::last_write_time (cacheRoot () + "/" + abandoned, fs::file_time_type::clock::now () - std::chrono::hours (2));
	std::string directory, error;
	// The scheme is compared in lower case.
	ASSERT_TRUE (tavik::fetchHostedBank (server->url ("/files/wrapped.zip").replace (0, 5, "HTTPS"), digest, directory,
	                                     error, options))
		<< error;
	// The archive's one top folder is the bank.
	EXPECT_EQ (directory, cacheRoot () + "/" + digest);
	EXPECT_TRUE (fs::is_regular_file (directory + "/bank.json"));
	EXPECT_FALSE (fs::exists (directory + "/Scratch Bank"));
	EXPECT_EQ (cacheEntries (), (std::set<std::string> {digest, live}));
	fs::remove (cacheRoot () + "/" + live);
	EXPECT_EQ (tavik::loadRuntimeBank (directory, 0, "").outcome, tavik::RUNTIME_BANK_OK);

	// Cached: no request, whatever the address says.
	const std::string requests = server->requestLog ();
	ASSERT_TRUE (tavik::fetchHostedBank ("not a url at all", digest, directory, error, options)) << error;
	EXPECT_EQ (directory, cacheRoot () + "/" + digest);
	EXPECT_EQ (server->requestLog (), requests);

	// A bank at the archive's top is cached as it is, and redirects within
	// https are followed.
	const std::string flat = serve ("flat.zip", zipBytes (scratchBankEntries ("")));
	ASSERT_TRUE (tavik::fetchHostedBank (server->url ("/redirect?to=" + server->url ("/files/flat.zip")), flat,
	                                     directory, error, options))
		<< error;
	EXPECT_TRUE (fs::is_regular_file (directory + "/hit.wav"));
	EXPECT_EQ (cacheEntries (), (std::set<std::string> {digest, flat}));
}

TEST_F (HostedBankFetch, RefusesWithoutTouchingTheNetwork)
{
	const std::string digest (64, 'a');
	expectRefused (server->url ("/files/x.zip"), std::string (63, 'a'), "a hosted bank must pin a 64-hex sha256");
	// Only hex digits name a folder of the cache: a pin of 64 other
	// characters would name a bank elsewhere (loaded as cached) or a staging
	// folder beside it.
	tavik::test::writeScratchBank (temp, "victim");
	std::string escaping = "../../../victim", escapingToStage = "../../../absent";
	escaping.insert (0, 64 - escaping.size (), '/');
	escapingToStage.insert (0, 64 - escapingToStage.size (), '/');
	std::string upper = digestOf ("x");
	for (char& c : upper)
		c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
	for (const std::string& pin : {escaping, escapingToStage, upper, std::string (63, 'a') + "g"})
	{
		ASSERT_EQ (pin.size (), 64u);
		expectRefused (server->url ("/files/x.zip"), pin, "a hosted bank must pin its sha256 in lowercase hex digits");
	}
	expectRefused (server->plainUrl ("/files/x.zip"), digest, "hosted banks must be served over https");
	expectRefused ("ftp://127.0.0.1/x.zip", digest, "hosted banks must be served over https");
	expectRefused ("https://", digest, "hosted bank url is not a valid URL");
	expectRefused ("", digest, "hosted bank url is not a valid URL");
	EXPECT_EQ (server->requestLog (), "");

	// No cache, no fetch.
	const ScopedVariable noData ("XDG_DATA_HOME", "/proc/no/such/place");
	const ScopedVariable noHome ("HOME", "/proc/no/such/place");
	std::string directory, error;
	EXPECT_FALSE (tavik::fetchHostedBank (server->url ("/files/x.zip"), digest, directory, error, options));
	EXPECT_EQ (error, "cannot create the bank cache directory");
}

TEST_F (HostedBankFetch, ReportsWhatTheServerOrTheConnectionDid)
{
	const std::string good = serve ("good.zip", zipBytes (scratchBankEntries ("")));
	expectRefused (server->url ("/missing"), good, "HTTP 404");
	expectRefused (server->url ("/files/nothing-here.zip"), good, "HTTP 404");

	std::string wrong = good;
	wrong[0] = wrong[0] == '0' ? '1' : '0';
	expectRefused (server->url ("/files/good.zip"), wrong,
	               "downloaded bytes hash to " + good.substr (0, 16) + "\u2026 which does not match the pinned sha256");

	expectRefused (server->url ("/truncated/good.zip"), good, "");
	// A redirect may not leave https, and nothing goes out in the clear.
	expectRefused (server->url ("/redirect?to=" + server->plainUrl ("/files/good.zip")), good, "");
	EXPECT_EQ (server->requestLog ().find ("http GET"), std::string::npos) << server->requestLog ();

	// Stalls end after the stall limit, not after the total one.
	for (const char* route : {"/stall", "/silent"})
	{
		const auto started = std::chrono::steady_clock::now ();
		expectRefused (server->url (route), good, "");
		EXPECT_LT (std::chrono::steady_clock::now () - started, std::chrono::seconds (15)) << route;
	}

	options.download.maxBytes = 100;
	expectRefused (server->url ("/files/good.zip"), good, "the hosted bank is larger than the 100-byte download limit");
	options.download.maxBytes = uint64_t (1) << 30;

	// Only the test's own CA vouches for the server.
	options.download.caFile.clear ();
	expectRefused (server->url ("/files/good.zip"), good, "");
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());
}

TEST_F (HostedBankFetch, RefusesArchivesThatWouldReachOutOfTheirFolderOrFillTheDisk)
{
	const std::string outside = temp.path ("outside");
	std::vector<ZipEntry> bank = scratchBankEntries ("");
	const auto with = [&] (ZipEntry extra) {
		std::vector<ZipEntry> entries = bank;
		entries.insert (entries.begin () + 1, std::move (extra));
		return entries;
	};
	const std::string unsafe = "the downloaded archive holds an entry with an unsafe path: ";
	const std::string linkOut = "the downloaded archive holds a link that leads out of the bank: ";
	EXPECT_EQ (refusalOf (with (ZipEntry::file ("../../../../outside", "x"))), unsafe + "\"../../../../outside\"");
	EXPECT_EQ (refusalOf (with (ZipEntry::file ("a/../../b", "x"))), unsafe + "\"a/../../b\"");
	EXPECT_EQ (refusalOf (with (ZipEntry::file (outside, "x"))), unsafe + "\"" + outside + "\"");
	// Backslashes are read as the folder separators of archivers elsewhere.
	EXPECT_EQ (refusalOf (with (ZipEntry::file ("a\\..\\b", "x"))), unsafe + "\"a/../b\"");
	EXPECT_EQ (refusalOf (with (ZipEntry::link ("up", "../../../.."))), linkOut + "\"up\"");
	EXPECT_EQ (refusalOf (with (ZipEntry::link ("abs", temp.path ()))), linkOut + "\"abs\"");
	EXPECT_EQ (refusalOf (with (ZipEntry::link ("sub/dot", "."))), linkOut + "\"sub/dot\"");
	// A link inside is fine, but nothing is written through one.
	const std::vector<ZipEntry> through = with (ZipEntry::link ("d", "sub"));
	std::vector<ZipEntry> throughLink = through;
	throughLink.push_back (ZipEntry::file ("d/x", "x"));
	EXPECT_EQ (refusalOf (throughLink), unsafe + "\"d/x\"");
	const std::string kind =
		"the downloaded archive holds an entry of a kind banks may not use (a device, pipe, socket or hard link): ";
	EXPECT_EQ (refusalOf (with (ZipEntry {"tty", "", 020644, false})), kind + "\"tty\"");
	// Pipes, empty or with the bytes an archiver read through one, in either
	// kind of directory end.
	for (const bool zip64 : {false, true})
	{
		EXPECT_EQ (refusalOfBytes (zipBytes (with (ZipEntry {"pipe", "", 010644, false}), zip64)), kind + "\"pipe\"");
		std::vector<ZipEntry> fed = bank;
		fed.push_back (ZipEntry {"fed/hit.wav", bank.back ().data, 010644, false});
		EXPECT_EQ (refusalOfBytes (zipBytes (fed, zip64)), kind + "\"fed/hit.wav\"");
	}
	EXPECT_EQ (refusalOf (with (ZipEntry::file ("bank.json", "again"))),
	           "the downloaded archive holds \"bank.json\" more than once");
	// A folder listed twice, also under another spelling of its name.
	std::vector<ZipEntry> twice = with (ZipEntry::folder ("sub/"));
	twice.push_back (ZipEntry::file ("sub/a", "a"));
	twice.push_back (ZipEntry::folder ("sub/"));
	EXPECT_EQ (refusalOf (twice), "the downloaded archive holds \"sub/\" more than once");
	twice.back () = ZipEntry::folder ("./sub//");
	EXPECT_EQ (refusalOf (twice), "the downloaded archive holds \"./sub//\" more than once");
	EXPECT_FALSE (fs::exists (outside));
	EXPECT_FALSE (fs::exists (temp.path ("b")));

	// A small archive that unpacks to far more than the limit.
	options.unpack.maxBytes = uint64_t (1) << 20;
	ZipEntry bomb = ZipEntry::file ("zeros.bin", std::string (size_t (8) << 20, '\0'));
	bomb.deflate = true;
	const std::string bombBytes = zipBytes ({bomb});
	EXPECT_LT (bombBytes.size (), size_t (64) << 10);
	EXPECT_EQ (refusalOf ({bomb}), "the downloaded archive unpacks to more than the 1 MiB limit");
	options.unpack.maxEntries = 3;
	EXPECT_EQ (refusalOf (with (ZipEntry::folder ("more/"))), "the downloaded archive holds more than 3 entries");
	options.unpack = tavik::ZipUnpackLimits ();

	const std::string unreadable = "the downloaded archive is not a readable zip";
	EXPECT_EQ (refusalOfBytes (""), unreadable) << "an empty body";
	EXPECT_EQ (refusalOfBytes ("this is not an archive"), unreadable);
	std::string damaged = zipBytes (bank);
	damaged.resize (damaged.size () / 2);
	EXPECT_EQ (refusalOfBytes (damaged), unreadable);
	std::string error;

	// What may be in a bank: a link further down, resource-fork folders
	// (skipped, whatever they hold), modes that are ignored, a folder listed
	// after the entries inside it.
	std::vector<ZipEntry> fine = with (ZipEntry::link ("alias.wav", "hit.wav"));
	fine.push_back (ZipEntry::file ("__MACOSX/._hit.wav", "fork"));
	fine.push_back (ZipEntry {"__MACOSX/._pipe", "", 010644, false});
	fine.push_back (ZipEntry {"tool", "#!/bin/sh\n", 0104755, false});
	fine.push_back (ZipEntry::file ("later/x", "x"));
	fine.push_back (ZipEntry::folder ("later/"));
	const std::string digest = serve ("fine.zip", zipBytes (fine));
	ASSERT_TRUE (fetch (server->url ("/files/fine.zip"), digest, error)) << error;
	const std::string target = cacheRoot () + "/" + digest;
	EXPECT_TRUE (fs::is_symlink (target + "/alias.wav"));
	EXPECT_TRUE (fs::is_regular_file (target + "/later/x"));
	EXPECT_FALSE (fs::exists (target + "/__MACOSX"));
	EXPECT_EQ (fs::status (target + "/tool").permissions () & (fs::perms::set_uid | fs::perms::owner_exec),
	           fs::perms::none);
	EXPECT_EQ (cacheEntries (), std::set<std::string> {digest});
}

TEST_F (HostedBankFetch, ReadsEntryNamesAsUtf8WhateverTheHostsLocale)
{
	// This process never calls setlocale, as many hosts do not: its
	// character set is ASCII.
	ASSERT_STREQ (std::setlocale (LC_CTYPE, nullptr), "C");
	const std::string codeset = nl_langinfo (CODESET);
	const std::string gong = "Gong R\xC3\xA9", metal = "M\xC3\xA9tal \xE9\x87\x91";
	std::vector<ZipEntry> entries = scratchBankEntries ("");
	entries.push_back (ZipEntry::folder (metal + "/"));
	entries.push_back (ZipEntry::file (metal + "/" + gong + ".txt", "notes"));
	entries.push_back (ZipEntry::link (gong + ".wav", "hit.wav"));
	entries.push_back (ZipEntry::link ("alias.txt", metal + "/" + gong + ".txt"));
	// Refusals name the entry as the archive spells it.
	EXPECT_EQ (refusalOf ({ZipEntry::file ("../" + gong, "x")}),
	           "the downloaded archive holds an entry with an unsafe path: \"../" + gong + "\"");
	for (const bool zip64 : {false, true})
	{
		const std::string digest = serve (zip64 ? "utf8-64.zip" : "utf8.zip", zipBytes (entries, zip64));
		std::string error;
		ASSERT_TRUE (fetch (server->url (zip64 ? "/files/utf8-64.zip" : "/files/utf8.zip"), digest, error)) << error;
		const std::string target = cacheRoot () + "/" + digest;
		EXPECT_EQ (readText (target + "/" + metal + "/" + gong + ".txt"), "notes");
		EXPECT_EQ (fs::read_symlink (target + "/" + gong + ".wav"), "hit.wav");
		EXPECT_EQ (readText (target + "/alias.txt"), "notes");
	}
	// The unpacking thread's locale was its own for the while.
	EXPECT_STREQ (std::setlocale (LC_CTYPE, nullptr), "C");
	EXPECT_EQ (nl_langinfo (CODESET), codeset);
}

TEST_F (HostedBankFetch, ACancelledDownloadEndsQuicklyAndLeavesNothing)
{
	tavik::HostedFetchPlan plan;
	std::string directory, error;
	ASSERT_EQ (tavik::prepareHostedFetch (server->url ("/stall"), std::string (64, 'b'), plan, directory, error),
	           tavik::HostedFetchStart::Download);
	options.download.stallTimeoutSeconds = 60;
	auto worker = std::make_unique<tavik::HostedFetchWorker> ();
	ASSERT_TRUE (worker->start (plan, options, error));
	EXPECT_TRUE (worker->busy ());
	std::this_thread::sleep_for (std::chrono::milliseconds (300));
	tavik::HostedFetchResult result;
	EXPECT_FALSE (worker->poll (result));
	const auto started = std::chrono::steady_clock::now ();
	worker->cancel ();
	EXPECT_FALSE (worker->busy ());
	EXPECT_FALSE (worker->poll (result)); // a cancelled fetch reports nothing
	worker.reset ();
	EXPECT_LT (std::chrono::steady_clock::now () - started, std::chrono::seconds (3));
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());
}

// The bank control's side: a hosted request returns at once, and a later
// tick carries it on to the processor or reports the failure.
class RecordingBankHost : public tavik::BankControlHost
{
public:
	void sendBankJson (const std::string& json) override { sent.push_back (json); }
	void editParam (uint32_t, double) override {}
	double readParam (uint32_t) override { return 0; }
	void requestRuntimeBank (const std::string& source, const std::string& path, const std::string& digest,
	                         const std::string& instrument) override
	{
		requests.push_back (source + "|" + path + "|" + digest + "|" + instrument);
	}
	bool applyPadOverrides (const tavik::SamplerPadOverrides&) override { return true; }
	bool pickFolder (std::string&, std::string&) override { return false; }
	void notePresetSelected (const std::string&, const std::string&) override {}

	std::vector<std::string> sent;
	std::vector<std::string> requests;
};

// Ticks until the control has said or asked something, at most 20 s.
void tickUntilAnswered (tavik::BankControl& bank, const RecordingBankHost& host)
{
	const auto until = std::chrono::steady_clock::now () + std::chrono::seconds (20);
	while (host.sent.empty () && host.requests.empty () && std::chrono::steady_clock::now () < until)
	{
		std::this_thread::sleep_for (std::chrono::milliseconds (10));
		bank.pollHostedFetch ();
	}
}

TEST_F (HostedBankFetch, TheBankControlCarriesADownloadOnToTheProcessorOnALaterTick)
{
	const std::string digest = serve ("bank.zip", zipBytes (scratchBankEntries ("")));
	const std::string url = server->url ("/files/bank.zip");
	RecordingBankHost host;
	tavik::BankControl bank (host);
	bank.setHostedFetchOptions (options);

	bank.handleRuntimeBank ("hosted", "", "inst", url, digest);
	EXPECT_TRUE (host.sent.empty ());
	EXPECT_TRUE (host.requests.empty ());
	EXPECT_TRUE (bank.fetchInProgress ());
	tickUntilAnswered (bank, host);
	ASSERT_EQ (host.requests,
	           std::vector<std::string> {"hosted|" + cacheRoot () + "/" + digest + "|" + digest + "|inst"});
	EXPECT_TRUE (host.sent.empty ());
	// The processor's refusal names what was asked for.
	bank.adoptRuntimeBankReply ("bank-too-large\nthe engine refused the staged bank (arena capacity)");
	ASSERT_EQ (host.sent.size (), 1u);
	EXPECT_NE (host.sent[0].find ("\"error\":{\"code\":\"bank-too-large\",\"requestedId\":\"inst\"}"),
	           std::string::npos);

	// From the cache the request goes out at once.
	host.requests.clear ();
	bank.handleRuntimeBank ("hosted", "", "", url, digest);
	EXPECT_EQ (host.requests.size (), 1u);
	EXPECT_FALSE (bank.fetchInProgress ());

	// A failed download is the fetch failure, with the address.
	host.sent.clear ();
	host.requests.clear ();
	const std::string missing = server->url ("/missing");
	bank.handleRuntimeBank ("hosted", "", "", missing, std::string (64, 'c'));
	tickUntilAnswered (bank, host);
	ASSERT_EQ (host.sent.size (), 1u);
	EXPECT_NE (host.sent[0].find ("\"error\":{\"code\":\"bank-fetch-failed\",\"requestedId\":\"" + missing + "\"}"),
	           std::string::npos);
	EXPECT_TRUE (host.requests.empty ());

	// A newer request supersedes a download still running.
	host.sent.clear ();
	bank.handleRuntimeBank ("hosted", "", "", server->url ("/stall"), std::string (64, 'd'));
	bank.handleRuntimeBank ("user-folder", "/some/folder", "", "", "");
	EXPECT_EQ (host.requests, std::vector<std::string> {"user-folder|/some/folder||"});
	std::this_thread::sleep_for (std::chrono::milliseconds (200));
	bank.pollHostedFetch ();
	EXPECT_TRUE (host.sent.empty ());
	EXPECT_EQ (cacheEntries (), std::set<std::string> {digest});
}

TEST (RedactedUrl, KeepsAllButTheUserInformation)
{
	const std::pair<std::string, std::string> cases[] = {
		{"https://user:hunter2@host/b.zip", "https://***@host/b.zip"},
		{"https://token@host:8443/b.zip?x=1", "https://***@host:8443/b.zip?x=1"},
		{"HTTPS://user:p@ss@host/b.zip", "HTTPS://***@host/b.zip"}, // up to the last "@" of the authority
		{"https:/user:hunter2@host/b.zip", "https:/***@host/b.zip"},
		{"https:\\\\user:hunter2@host\\b.zip", "https:\\\\***@host\\b.zip"},
		{"user:hunter2@host/b.zip", "***@host/b.zip"}, // no scheme: "user:" is no scheme either
		{"https://host/@scope/b.zip", "https://host/@scope/b.zip"},
		{"https://host/b.zip?from=me@home", "https://host/b.zip?from=me@home"},
		{"https://host/b.zip#me@home", "https://host/b.zip#me@home"},
		{"https://u:p@host/r?to=https://v:q@other/b.zip&x=ftp://w@third",
	     "https://***@host/r?to=https://***@other/b.zip&x=ftp://***@third"},
		{"https://host/b.zip", "https://host/b.zip"},
		{"/home/me/banks@work", "/home/me/banks@work"},
		{"not a url at all", "not a url at all"},
		{"@", "***@"},
		{"", ""},
	};
	for (const auto& [url, shown] : cases)
		EXPECT_EQ (tavik::redactedUrl (url), shown) << url;
}

TEST_F (HostedBankFetch, NoCredentialsOfAnAddressReachTheLogOrTheReports)
{
	const std::string digest = serve ("bank.zip", zipBytes (scratchBankEntries ("")));
	const auto withCredentials = [] (std::string url) { return url.insert (url.find ("//") + 2, "user:hunter2@"); };
	RecordingBankHost host;
	tavik::BankControl bank (host);
	bank.setHostedFetchOptions (options);
	testing::internal::CaptureStderr ();
	// Refused at once, by the server, on the way, or by the connection.
	const std::pair<std::string, std::string> failing[] = {
		{withCredentials (server->url ("/files/bank.zip")), "abc"},
		{withCredentials (server->plainUrl ("/files/bank.zip")), digest},
		{"user:hunter2@127.0.0.1/bank.zip", digest},
		{withCredentials (server->url ("/missing")), std::string (64, 'c')},
		{withCredentials (server->url ("/redirect?to=" + withCredentials (server->plainUrl ("/files/bank.zip")))),
	     std::string (64, 'd')},
		{"https://user:hunter2@127.0.0.1:1/bank.zip", std::string (64, 'e')},
	};
	std::vector<std::string> sent;
	for (const auto& [url, pin] : failing)
	{
		host.sent.clear ();
		bank.handleRuntimeBank ("hosted", "", "", url, pin);
		tickUntilAnswered (bank, host);
		ASSERT_EQ (host.sent.size (), 1u) << url;
		EXPECT_NE (host.sent[0].find ("\"error\":{\"code\":\"bank-fetch-failed\",\"requestedId\":\"" +
		                              tavik::redactedUrl (url) + "\"}"),
		           std::string::npos)
			<< host.sent[0];
		sent.push_back (host.sent[0]);
	}
	EXPECT_TRUE (host.requests.empty ());

	// A fetched bank's state and a refusal of it show the address without them.
	host.sent.clear ();
	const std::string url = withCredentials (server->url ("/files/bank.zip"));
	bank.handleRuntimeBank ("hosted", "", "", url, digest);
	tickUntilAnswered (bank, host);
	ASSERT_EQ (host.requests.size (), 1u);
	tavik::StagedBank staged;
	staged.instrumentId = "inst";
	bank.adoptRuntimeBankReply (tavik::BankControl::encodeRuntimeBankReply ("ok", "", &staged));
	bank.handleRuntimeBank ("hosted", "", "", url, digest);
	EXPECT_EQ (host.requests.size (), 2u);
	bank.adoptRuntimeBankReply ("bank-too-large\nthe engine refused the staged bank (arena capacity)");
	ASSERT_EQ (host.sent.size (), 2u);
	EXPECT_NE (host.sent[0].find ("\"locator\":\"" + tavik::redactedUrl (url) + "\""), std::string::npos)
		<< host.sent[0];
	EXPECT_NE (host.sent[1].find ("\"requestedId\":\"" + tavik::redactedUrl (url) + "\""), std::string::npos)
		<< host.sent[1];
	sent.insert (sent.end (), host.sent.begin (), host.sent.end ());

	const std::string log = testing::internal::GetCapturedStderr ();
	EXPECT_NE (log.find ("(" + tavik::redactedUrl (failing[3].first) + ")"), std::string::npos) << log;
	EXPECT_EQ (log.find ("hunter2"), std::string::npos) << log;
	for (const std::string& message : sent)
		EXPECT_EQ (message.find ("hunter2"), std::string::npos) << message;
}

TEST_F (HostedBankFetch, TheRenderToolFetchesABankAndReportsTheEnginesAnswer)
{
	const std::string digest = serve ("bank.zip", zipBytes (scratchBankEntries ("")));
	const std::string url = server->url ("/files/bank.zip");
	temp.write ("session.txt", "{\"type\":\"tavik.loadBank\",\"source\":\"hosted\",\"url\":\"" + url +
	                               "\",\"sha256\":\"" + digest +
	                               "\"}\n{\"zorv\":\"wait\",\"for\":\"tavik.bankState\",\"seconds\":20}\n"
	                               "{\"type\":\"tavik.getBankState\"}\n{\"zorv\":\"quit\"}\n");
	using tavik::test::shellQuote;
	const tavik::test::CommandResult run = tavik::test::runCommand (
		"XDG_DATA_HOME=" + shellQuote (temp.path ("data")) + " SSL_CERT_FILE=" + shellQuote (server->caFile ()) + " " +
		shellQuote (ZORV_RENDER_PATH) + " --plugin " + shellQuote (ZORV_BUNDLE_PATH) + " --bridge < " +
		shellQuote (temp.path ("session.txt")));
	ASSERT_EQ (run.exitCode, 0) << run.err;
	// The bank was fetched and read; the engine, which synthesises its
	// sound, refused its samples.
	EXPECT_NE (run.out.find ("\"reason\":\"loadBank\""), std::string::npos) << run.out;
	EXPECT_NE (run.out.find ("\"error\":{\"code\":\"bank-too-large\",\"requestedId\":\"" + url + "\"}"),
	           std::string::npos)
		<< run.out;
	// Its reason comes first, in the engine's own words.
	const size_t reason = run.out.find ("the engine refused the staged bank (arena capacity)");
	EXPECT_NE (reason, std::string::npos) << run.out;
	EXPECT_LT (reason, run.out.find ("\"code\":\"bank-too-large\""));
	EXPECT_EQ (run.out.find ("\"zorv\":\"timeout\""), std::string::npos) << run.out;
	EXPECT_EQ (cacheEntries (), std::set<std::string> {digest});
}

} // namespace

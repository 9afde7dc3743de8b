// Hosted banks against a real HTTPS server on loopback: the whole way from
// the address to the cache, every refusal on the way, hostile archives (the
// fetcher library in this process), the download helper the plug-in runs
// them in (killed, hanging, missing, cancelled, orphaned), and the bank
// control and render tool picking a download up later. Every test checks
// that the cache holds nothing but what it should.
#include "bank_control.h"
#include "bank_files.h"
#include "helper_process.h"
#include "helper_reaper.h"
#include "hosted_bank_download.h"
#include "hosted_fetch_protocol.h"
#include "hosted_fetch_worker.h"
#include "hosted_url_check.h"
#include "https_download.h"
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
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <langinfo.h>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// The children of this process running `program` (as the kernel names it:
// its first 15 bytes), from /proc, without reaping any.
std::vector<pid_t> childrenRunning (const std::string& program)
{
	std::vector<pid_t> found;
	DIR* proc = ::opendir ("/proc");
	if (!proc)
		return found;
	while (const dirent* entry = ::readdir (proc))
	{
		if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
			continue;
		const std::string stat = readText (std::string ("/proc/") + entry->d_name + "/stat");
		const size_t open = stat.find (" ("), close = stat.rfind (") ");
		if (open == std::string::npos || close == std::string::npos || close < open)
			continue;
		const std::string name = stat.substr (open + 2, close - open - 2);
		long parent = 0;
		if (std::sscanf (stat.c_str () + close + 2, "%*c %ld", &parent) == 1 && parent == ::getpid () &&
		    name == program.substr (0, 15))
			found.push_back (static_cast<pid_t> (std::atol (entry->d_name)));
	}
	::closedir (proc);
	return found;
}

// Waits until every helper handed to the reaper is reaped and what follows
// it (a staging folder's removal) is done.
bool helpersReaped () { return tavik::HelperReaper::instance ().waitUntilIdle (std::chrono::seconds (10)); }

// Polls `worker` as the controller's ticks would until it reports, at most
// `limit`.
bool pollUntilDone (tavik::HostedFetchWorker& worker, tavik::HostedFetchResult& result,
                    std::chrono::seconds limit = std::chrono::seconds (20))
{
	const auto until = std::chrono::steady_clock::now () + limit;
	while (std::chrono::steady_clock::now () < until)
	{
		if (worker.poll (result))
			return true;
		std::this_thread::sleep_for (std::chrono::milliseconds (10));
	}
	return false;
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
		options.helperPath = ZORV_BANK_FETCH_PATH;
	}

	void SetUp () override { ASSERT_TRUE (server->running ()) << server->failure (); }

	void TearDown () override
	{
		EXPECT_TRUE (helpersReaped ());
		EXPECT_EQ (childrenRunning ("zorv-bank-fetch"), std::vector<pid_t> ()) << "a download helper was left behind";
	}

	/** The staging folders in the cache. */
	std::set<std::string> stagingFolders () const
	{
		std::set<std::string> staging;
		for (const std::string& name : cacheEntries ())
			if (name.find (".staging-") != std::string::npos)
				staging.insert (name);
		return staging;
	}

	/** A plan for `route` that downloads (nothing is cached under `pin`). */
	tavik::HostedFetchPlan planFor (const std::string& route, const std::string& pin)
	{
		tavik::HostedFetchPlan plan;
		std::string directory, error;
		EXPECT_EQ (tavik::prepareHostedFetch (server->url (route), pin, plan, directory, error),
		           tavik::HostedFetchStart::Download)
			<< error;
		return plan;
	}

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
	// What a host killed with its helper mid-download left: nobody holds
	// it, so the next fetch removes it. A fetch still at work holds its own.
	const std::string abandoned = digest + ".staging-12", live = std::string (64, '7') + ".staging-34";
	fs::create_directories (cacheRoot () + "/" + abandoned + "/content");
	temp.write ("data/Tavik/banks/" + abandoned + "/content/bank.json", "{}");
	fs::create_directories (cacheRoot () + "/" + live);
	const int held = ::open ((cacheRoot () + "/" + live).c_str (), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_EQ (::flock (held, LOCK_EX | LOCK_NB), 0);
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
	::close (held);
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

// The helper's bank.zip once the stalling route's first bytes are in it:
// the helper is mid-download. Empty when that does not happen within 10 s.
std::string waitUntilMidDownload (const std::string& cacheRoot)
{
	const auto until = std::chrono::steady_clock::now () + std::chrono::seconds (10);
	while (std::chrono::steady_clock::now () < until)
	{
		std::error_code error;
		for (fs::directory_iterator it (cacheRoot, error), end; !error && it != end; it.increment (error))
		{
			const std::string archive = it->path ().string () + "/bank.zip";
			std::error_code missing;
			if (it->path ().filename ().string ().find (".staging-") != std::string::npos &&
			    fs::file_size (archive, missing) >= 64 && !missing)
				return archive;
		}
		std::this_thread::sleep_for (std::chrono::milliseconds (10));
	}
	return std::string ();
}

TEST_F (HostedBankFetch, TheWorkerFetchesInAHelperAndHearsWhatItFound)
{
	const std::string digest = serve ("bank.zip", zipBytes (scratchBankEntries ("")));
	tavik::HostedFetchWorker worker;
	tavik::HostedFetchResult result;
	std::string error;
	ASSERT_TRUE (worker.start (planFor ("/files/bank.zip", digest), options, error)) << error;
	EXPECT_TRUE (worker.busy ());
	// The download is not in this process: a helper of its own does it.
	EXPECT_EQ (childrenRunning ("zorv-bank-fetch").size (), 1u);
	ASSERT_TRUE (pollUntilDone (worker, result));
	EXPECT_TRUE (result.ok) << result.error;
	EXPECT_EQ (result.bankDirectory, cacheRoot () + "/" + digest);
	EXPECT_EQ (tavik::loadRuntimeBank (result.bankDirectory, 0, "").outcome, tavik::RUNTIME_BANK_OK);
	EXPECT_FALSE (worker.busy ());
	EXPECT_FALSE (worker.poll (result));

	// Its refusals reach the controller in the fetcher's own words.
	std::string wrong = digest;
	wrong[0] = wrong[0] == '0' ? '1' : '0';
	for (const auto& [route, pin, expected] :
	     {std::tuple<std::string, std::string, std::string> {"/missing", std::string (64, 'c'), "HTTP 404"},
	      {"/files/bank.zip", wrong,
	       "downloaded bytes hash to " + digest.substr (0, 16) + "\u2026 which does not match the pinned sha256"}})
	{
		ASSERT_TRUE (worker.start (planFor (route, pin), options, error)) << error;
		ASSERT_TRUE (pollUntilDone (worker, result)) << route;
		EXPECT_FALSE (result.ok) << route;
		EXPECT_EQ (result.error, expected);
	}
	// An address only the fetcher's parser can judge is judged there.
	tavik::HostedFetchPlan odd = planFor ("/files/bank.zip", std::string (64, 'd'));
	odd.url = "https:no-slashes/bank.zip";
	ASSERT_TRUE (worker.start (odd, options, error)) << error;
	ASSERT_TRUE (pollUntilDone (worker, result));
	EXPECT_EQ (result.error, "hosted bank url is not a valid URL");
	ASSERT_TRUE (helpersReaped ());
	EXPECT_EQ (cacheEntries (), std::set<std::string> {digest});
}

TEST_F (HostedBankFetch, ACancelledDownloadEndsQuicklyAndLeavesNothing)
{
	options.download.stallTimeoutSeconds = 60;
	auto worker = std::make_unique<tavik::HostedFetchWorker> ();
	std::string error;
	ASSERT_TRUE (worker->start (planFor ("/stall", std::string (64, 'b')), options, error)) << error;
	EXPECT_TRUE (worker->busy ());
	ASSERT_NE (waitUntilMidDownload (cacheRoot ()), "");
	tavik::HostedFetchResult result;
	EXPECT_FALSE (worker->poll (result));
	const auto started = std::chrono::steady_clock::now ();
	worker->cancel ();
	EXPECT_FALSE (worker->busy ());
	EXPECT_FALSE (worker->poll (result)); // a cancelled fetch reports nothing
	// A fetch still running when the worker goes is cancelled too.
	ASSERT_TRUE (worker->start (planFor ("/stall", std::string (64, 'c')), options, error)) << error;
	worker.reset ();
	ASSERT_TRUE (helpersReaped ());
	EXPECT_LT (std::chrono::steady_clock::now () - started, std::chrono::seconds (3));
	EXPECT_EQ (childrenRunning ("zorv-bank-fetch"), std::vector<pid_t> ());
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());
}

TEST_F (HostedBankFetch, AHelperThatDiesOrHangsLeavesNothingInTheCache)
{
	// Killed mid-download, from outside.
	options.download.stallTimeoutSeconds = 60;
	tavik::HostedFetchWorker worker;
	tavik::HostedFetchResult result;
	std::string error;
	ASSERT_TRUE (worker.start (planFor ("/stall", std::string (64, 'b')), options, error)) << error;
	ASSERT_NE (waitUntilMidDownload (cacheRoot ()), "");
	const std::vector<pid_t> helpers = childrenRunning ("zorv-bank-fetch");
	ASSERT_EQ (helpers.size (), 1u);
	ASSERT_EQ (::kill (helpers[0], SIGKILL), 0);
	ASSERT_TRUE (pollUntilDone (worker, result));
	EXPECT_FALSE (result.ok);
	EXPECT_EQ (result.error, "the bank download helper ended without an answer (killed by signal 9)");
	ASSERT_TRUE (helpersReaped ());
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());

	// One that hangs with a partial bank staged is killed once the
	// download's time limit and the margin have passed.
	temp.write ("hanging-helper", "#!/bin/sh\n"
	                              "staging=$(readlink /proc/$$/fd/4)\n"
	                              "mkdir \"$staging/content\" && echo '{}' > \"$staging/content/bank.json\"\n"
	                              "exec sleep 60\n");
	fs::permissions (temp.path ("hanging-helper"), fs::perms::owner_all);
	options.helperPath = temp.path ("hanging-helper");
	options.download.totalTimeoutSeconds = 1;
	options.helperMarginSeconds = 1;
	const auto started = std::chrono::steady_clock::now ();
	ASSERT_TRUE (worker.start (planFor ("/files/none.zip", std::string (64, 'c')), options, error)) << error;
	ASSERT_TRUE (pollUntilDone (worker, result, std::chrono::seconds (10)));
	EXPECT_GE (std::chrono::steady_clock::now () - started, std::chrono::seconds (2));
	EXPECT_EQ (result.error, "the bank download helper did not finish within 2 s and was stopped");
	ASSERT_TRUE (helpersReaped ());
	EXPECT_EQ (childrenRunning ("hanging-helper"), std::vector<pid_t> ());
	EXPECT_EQ (childrenRunning ("sleep"), std::vector<pid_t> ());
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());

	// One that is no download helper at all.
	temp.write ("wrong-helper", "#!/bin/sh\necho 'not a result' >&3\nexit 3\n");
	fs::permissions (temp.path ("wrong-helper"), fs::perms::owner_all);
	options.helperPath = temp.path ("wrong-helper");
	ASSERT_TRUE (worker.start (planFor ("/files/none.zip", std::string (64, 'd')), options, error)) << error;
	ASSERT_TRUE (pollUntilDone (worker, result));
	EXPECT_EQ (result.error, "the bank download helper gave an answer that cannot be read");
	temp.write ("silent-helper", "#!/bin/sh\nexit 3\n");
	fs::permissions (temp.path ("silent-helper"), fs::perms::owner_all);
	options.helperPath = temp.path ("silent-helper");
	ASSERT_TRUE (worker.start (planFor ("/files/none.zip", std::string (64, 'e')), options, error)) << error;
	ASSERT_TRUE (pollUntilDone (worker, result));
	EXPECT_EQ (result.error, "the bank download helper ended without an answer (exit status 3)");
	ASSERT_TRUE (helpersReaped ());
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());
}

TEST_F (HostedBankFetch, AMissingHelperIsAClearFailure)
{
	const std::string missing = temp.path ("nowhere/zorv-bank-fetch");
	options.helperPath = missing;
	tavik::HostedFetchWorker worker;
	std::string error;
	EXPECT_FALSE (worker.start (planFor ("/files/bank.zip", std::string (64, 'a')), options, error));
	EXPECT_EQ (error, "the bank download helper is missing: " + missing);
	EXPECT_FALSE (worker.busy ());
	// Outside a module (this program) there is nothing beside it to find.
	options.helperPath.clear ();
	EXPECT_EQ (tavik::HostedFetchWorker::helperBesideModule (), "");
	EXPECT_FALSE (worker.start (planFor ("/files/bank.zip", std::string (64, 'a')), options, error));
	EXPECT_EQ (error, "the bank download helper is missing: zorv-bank-fetch");
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());
	EXPECT_EQ (server->requestLog (), "");
}

// The helper on its own, as the worker starts it, with this test as its
// plug-in: a host that goes without a word (its end of the socket and its
// hold on the staging folder close as a killed process's do) stops the
// helper, which removes what it staged; a request it cannot read is
// refused.
TEST_F (HostedBankFetch, AHelperWhoseHostIsGoneStopsAndRemovesWhatItStaged)
{
	options.download.stallTimeoutSeconds = 60;
	const tavik::HostedFetchPlan plan = planFor ("/stall", std::string (64, 'b'));
	tavik::HostedStaging staging;
	ASSERT_TRUE (tavik::makeHostedStaging (plan.target, staging));
	int pair[2];
	ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
	tavik::HelperProcess helper ({"hosted bank", "bank download helper"});
	std::string error;
	ASSERT_TRUE (helper.spawn (ZORV_BANK_FETCH_PATH, {ZORV_BANK_FETCH_PATH},
	                           {{tavik::FETCH_HELPER_SOCKET_FD, pair[1], "socket"},
	                            {tavik::FETCH_HELPER_STAGING_LOCK_FD, staging.lockFd, "lock"}},
	                           error))
		<< error;
	::close (pair[1]);
	const std::string request = tavik::encodeHostedFetchRequest ({plan, staging.path, options});
	ASSERT_EQ (::send (pair[0], request.data (), request.size (), MSG_NOSIGNAL),
	           static_cast<ssize_t> (request.size ()));
	ASSERT_NE (waitUntilMidDownload (cacheRoot ()), "");
	::close (pair[0]);
	::close (staging.lockFd);
	const auto until = std::chrono::steady_clock::now () + std::chrono::seconds (5);
	while (helper.running () && std::chrono::steady_clock::now () < until)
		std::this_thread::sleep_for (std::chrono::milliseconds (10));
	EXPECT_EQ (helper.ending (), "exit status 0");
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());

	// A request that names a staging folder outside the cache is no request.
	ASSERT_TRUE (tavik::makeHostedStaging (plan.target, staging));
	ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
	ASSERT_TRUE (helper.spawn (ZORV_BANK_FETCH_PATH, {ZORV_BANK_FETCH_PATH},
	                           {{tavik::FETCH_HELPER_SOCKET_FD, pair[1], "socket"},
	                            {tavik::FETCH_HELPER_STAGING_LOCK_FD, staging.lockFd, "lock"}},
	                           error))
		<< error;
	::close (pair[1]);
	const std::string elsewhere = tavik::encodeHostedFetchRequest ({plan, temp.path ("served"), options});
	ASSERT_EQ (::send (pair[0], elsewhere.data (), elsewhere.size (), MSG_NOSIGNAL),
	           static_cast<ssize_t> (elsewhere.size ()));
	std::string answer;
	char buffer[256];
	for (ssize_t n; (n = ::recv (pair[0], buffer, sizeof (buffer), 0)) > 0;)
		answer.append (buffer, static_cast<size_t> (n));
	::close (pair[0]);
	tavik::HostedFetchResult result;
	EXPECT_EQ (tavik::readHostedFetchResult (answer, result), tavik::ProtocolRead::Complete) << answer;
	EXPECT_EQ (result.error, "the bank download helper was given no valid request");
	while (helper.running ())
		std::this_thread::sleep_for (std::chrono::milliseconds (10));
	EXPECT_EQ (helper.ending (), "exit status 2");
	EXPECT_TRUE (fs::is_directory (temp.path ("served")));
	tavik::releaseHostedStaging (staging);
	EXPECT_EQ (cacheEntries (), std::set<std::string> ());
}

TEST (HostedFetchProtocol, CarriesEveryFieldAndRefusesWhatIsNotARequest)
{
	tavik::HostedFetchRequest request;
	request.plan.url = "https://user:p\nw@host/b.zip?x=1"; // whatever an address holds
	request.plan.digest = std::string (64, 'a');
	request.plan.target = "/data/Tavik/banks/" + request.plan.digest;
	request.staging = request.plan.target + ".staging-42";
	request.options.download.caFile = "/ca dir/ca.pem";
	request.options.download.connectTimeoutSeconds = 7;
	request.options.download.stallTimeoutSeconds = 8;
	request.options.download.totalTimeoutSeconds = 9;
	request.options.download.maxBytes = uint64_t (1) << 40;
	request.options.unpack.maxBytes = 12345;
	request.options.unpack.maxEntries = 77;
	const std::string bytes = tavik::encodeHostedFetchRequest (request);
	tavik::HostedFetchRequest read;
	size_t used = 0;
	ASSERT_EQ (tavik::readHostedFetchRequest (bytes + "extra", read, used), tavik::ProtocolRead::Complete);
	EXPECT_EQ (used, bytes.size ());
	EXPECT_EQ (read.plan.url, request.plan.url);
	EXPECT_EQ (read.plan.digest, request.plan.digest);
	EXPECT_EQ (read.plan.target, request.plan.target);
	EXPECT_EQ (read.staging, request.staging);
	EXPECT_EQ (read.options.download.caFile, "/ca dir/ca.pem");
	EXPECT_EQ (read.options.download.connectTimeoutSeconds, 7);
	EXPECT_EQ (read.options.download.stallTimeoutSeconds, 8);
	EXPECT_EQ (read.options.download.totalTimeoutSeconds, 9);
	EXPECT_EQ (read.options.download.maxBytes, uint64_t (1) << 40);
	EXPECT_EQ (read.options.unpack.maxBytes, 12345u);
	EXPECT_EQ (read.options.unpack.maxEntries, 77u);
	// However the bytes arrive, a request is whole only at its end.
	for (size_t length = 0; length < bytes.size (); ++length)
		ASSERT_EQ (tavik::readHostedFetchRequest (bytes.substr (0, length), read, used),
		           tavik::ProtocolRead::Incomplete)
			<< length;

	// The helper removes the staging folder: it must lie beside the target,
	// and the target be the pin's folder.
	const auto refused = [&] (tavik::HostedFetchRequest changed) {
		size_t ignored = 0;
		return tavik::readHostedFetchRequest (tavik::encodeHostedFetchRequest (changed), read, ignored) ==
		       tavik::ProtocolRead::Malformed;
	};
	tavik::HostedFetchRequest changed = request;
	for (const std::string& staging :
	     {std::string ("/home/me"), request.plan.target, request.plan.target + ".staging-",
	      request.plan.target + ".staging-1/../..", std::string ("/data/Tavik/banks/other.staging-1")})
	{
		changed.staging = staging;
		EXPECT_TRUE (refused (changed)) << staging;
	}
	changed = request;
	changed.plan.target = "/data/Tavik/banks/" + std::string (64, 'b');
	changed.staging = changed.plan.target + ".staging-1";
	EXPECT_TRUE (refused (changed));
	changed = request;
	changed.plan.digest = "../../etc";
	EXPECT_TRUE (refused (changed));
	std::string damaged = bytes;
	damaged.replace (damaged.find ("url "), 4, "uri ");
	EXPECT_EQ (tavik::readHostedFetchRequest (damaged, read, used), tavik::ProtocolRead::Malformed);
	EXPECT_EQ (tavik::readHostedFetchRequest ("zorv-bank-fetch 1\n2\n", read, used), tavik::ProtocolRead::Malformed);
	EXPECT_EQ (tavik::readHostedFetchRequest ("zorv-bank-fetch 99999999999\n", read, used),
	           tavik::ProtocolRead::Malformed);
	EXPECT_EQ (tavik::readHostedFetchRequest (std::string (100, 'x'), read, used), tavik::ProtocolRead::Malformed);

	// Results, whole or not.
	tavik::HostedFetchResult result;
	for (const tavik::HostedFetchResult& sent :
	     {tavik::HostedFetchResult {true, "/data/Tavik/banks/" + std::string (64, 'a'), ""},
	      tavik::HostedFetchResult {false, "", "HTTP 404\nand more"}})
	{
		const std::string answer = tavik::encodeHostedFetchResult (sent);
		ASSERT_EQ (tavik::readHostedFetchResult (answer, result), tavik::ProtocolRead::Complete);
		EXPECT_EQ (result.ok, sent.ok);
		EXPECT_EQ (result.bankDirectory, sent.bankDirectory);
		EXPECT_EQ (result.error, sent.error);
		for (size_t length = 0; length < answer.size (); ++length)
			EXPECT_EQ (tavik::readHostedFetchResult (answer.substr (0, length), result),
			           tavik::ProtocolRead::Incomplete)
				<< length;
	}
	EXPECT_EQ (tavik::readHostedFetchResult ("done 3\nyes\n", result), tavik::ProtocolRead::Malformed);
	EXPECT_EQ (tavik::readHostedFetchResult ("ok 3\nyesno", result), tavik::ProtocolRead::Malformed);
}

TEST (HostedUrlCheck, SaysOnlyWhatTheDownloadsParserSays)
{
	// What the controller answers at once must be what the fetcher's URL
	// parser would answer; what it cannot judge goes to the fetcher.
	using Look = tavik::HostedUrlLook;
	const std::pair<const char*, Look> cases[] = {
		{"", Look::NotAUrl},
		{"not a url at all", Look::NotAUrl},
		{"https://", Look::NotAUrl},
		{"ftp://", Look::NotAUrl},
		{"ab", Look::NotAUrl},
		{"a:", Look::NotAUrl},
		{"a:b", Look::NotAUrl},
		{"mailto:me@home", Look::NotAUrl},
		{"user:hunter2@127.0.0.1/bank.zip", Look::NotAUrl},
		{"https:h/x", Look::NotAUrl},
		{"https:\\\\h\\x", Look::NotAUrl},
		{"  https://h", Look::NotAUrl},
		{"//h/x", Look::NotAUrl},
		{"h/x", Look::NotAUrl},
		{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa://h/x", Look::NotAUrl}, // 41 letters: no scheme
		{"http://127.0.0.1:5/x.zip", Look::NotHttps},
		{"HTTP://Example.COM/x", Look::NotHttps},
		{"ftp://127.0.0.1/x.zip", Look::NotHttps},
		{"ftp://user:pw@host:21/a/b?c=d#e", Look::NotHttps},
		{"http://[::1]:8080/x", Look::NotHttps},
		{"http://h", Look::NotHttps},
		{"x://h", Look::NotHttps},
		{"a+b-c.d://h", Look::NotHttps},
		{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa://h/x", Look::NotHttps}, // 40 letters
		{"https://h/b.zip", Look::ForTheDownload},
		{"HTTPS://h/b.zip", Look::ForTheDownload},
		{"https://exa mple.com/x", Look::ForTheDownload},
		{"https:///x", Look::ForTheDownload},
		{"ftp://exa mple.com/x", Look::ForTheDownload},
		{"ftp:///", Look::ForTheDownload},
		{"ftp://h:99999/x", Look::ForTheDownload},
		{"ftp://h:/x", Look::ForTheDownload},
		{"ftp://%zz/x", Look::ForTheDownload},
		{"ftp://h/x y", Look::ForTheDownload},
		{"ftp://[::1/x", Look::ForTheDownload},
		{"file:///etc/passwd", Look::ForTheDownload},
		{"file:/x", Look::ForTheDownload},
	};
	for (const auto& [url, look] : cases)
	{
		EXPECT_EQ (tavik::lookAtHostedUrl (url), look) << url;
		std::string scheme;
		const bool parsed = tavik::urlScheme (url, scheme);
		if (look == Look::NotAUrl)
		{
			EXPECT_FALSE (parsed) << url;
		}
		if (look == Look::NotHttps)
		{
			EXPECT_TRUE (parsed && scheme != "https") << url;
		}
	}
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
	ASSERT_TRUE (helpersReaped ());
	EXPECT_EQ (cacheEntries (), std::set<std::string> {digest});

	// Without its helper a download fails at once, and the log says why.
	const std::string missingHelper = temp.path ("nowhere/zorv-bank-fetch");
	options.helperPath = missingHelper;
	bank.setHostedFetchOptions (options);
	testing::internal::CaptureStderr ();
	bank.handleRuntimeBank ("hosted", "", "", url, std::string (64, 'e'));
	const std::string log = testing::internal::GetCapturedStderr ();
	ASSERT_EQ (host.sent.size (), 1u);
	EXPECT_NE (host.sent[0].find ("\"error\":{\"code\":\"bank-fetch-failed\",\"requestedId\":\"" + url + "\"}"),
	           std::string::npos);
	EXPECT_EQ (log, "tavik-plugin-shell: hosted bank: the bank download helper is missing: " + missingHelper + " (" +
	                    url + ")\n");
	EXPECT_FALSE (bank.fetchInProgress ());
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

// Printing against a real CUPS scheduler: a raw queue whose backend copies every job (its data,
// title and options) into a folder. Starts cupsd itself when it is not running and stops it again
// afterwards; skips only when the scheduler cannot be started or the backend cannot be installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/cash_drawer.hpp"
#include "host/fiscal_print.hpp"
#include "host/printers.hpp"
#include "platform/process_runner.hpp"
#include "tests/host/print_fixtures.hpp"
#include "tests/support/store_fixture.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that cupsd inherits
// the test's environment.
extern char** environ;

namespace tavrin::host {
namespace {
using namespace tavrin::testing;
namespace fs = std::filesystem;

// CUPS picks a backend by the scheme of the device URI, so this one name must match in three
// places: the installed file, the URI given to lpadmin and the line the script prints when run
// without arguments.
constexpr const char* kBackendName = "tavrin-capture";
constexpr const char* kBackendDir = "/usr/lib/cups/backend";

// LC_ALL=C keeps the tools' output in English; scheduler_running() searches for an English phrase
// and would miss a translated one.
platform::ProcessResult run(const std::string& program, std::vector<std::string> args) {
  platform::ProcessSpec spec{program, std::move(args), {{"LC_ALL", "C"}}, std::nullopt};
  return platform::run_process(spec);
}

bool scheduler_running() { return run("lpstat", {"-r"}).out.find("scheduler is running") != std::string::npos; }

// Data goes to a hidden file first and is renamed at the end, so a visible job file is complete.
constexpr const char* kBackendScript = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct tavrin-capture "Unknown" "Captura de testes"'; exit 0; fi
umask 022
d="${DEVICE_URI#*:}"
printf '%s\n' "$1" "$2" "$3" "$4" "$5" > "$d/.job-$1.args"
if [ -n "$6" ]; then cat "$6" > "$d/.job-$1.data"; else cat > "$d/.job-$1.data"; fi
mv "$d/.job-$1.args" "$d/job-$1.args"
mv "$d/.job-$1.data" "$d/job-$1.data"
exit 0
)";

// The scheduler, backend and queue are set up once for the whole suite, hence the static members.
// A setup step that fails records skip_reason and returns, and SetUp() then skips each test with
// that text.
class CupsPrinting : public ::testing::Test {
 protected:
  // Zero means the scheduler was already running, and TearDownTestSuite() leaves such a one alone.
  static inline pid_t started_cupsd = 0;
  static inline std::string skip_reason;
  static inline fs::path capture_dir;
  static inline std::string queue;

  static void SetUpTestSuite() {
    if (!scheduler_running()) {
      if (!fs::exists("/usr/sbin/cupsd")) {
        skip_reason = "cupsd is not installed (scripts/setup installs cups)";
        return;
      }
      // With -f cupsd stays in the foreground, so the pid from posix_spawn remains the daemon's.
      // If it forked into the background, the later kill and waitpid would miss it.
      char* argv[] = {const_cast<char*>("/usr/sbin/cupsd"), const_cast<char*>("-f"), nullptr};
      if (posix_spawn(&started_cupsd, "/usr/sbin/cupsd", nullptr, nullptr, argv, environ) != 0) {
        skip_reason = "cupsd could not be started";
        // The pid is unspecified after a failed spawn, so it is put back to zero before teardown
        // looks at it.
        started_cupsd = 0;
        return;
      }
      // Up to 100 tries with 100 ms between them, so about 10 s plus the time lpstat takes.
      for (int i = 0; i < 100 && !scheduler_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!scheduler_running()) {
        skip_reason = "cupsd was started but the scheduler never answered (lpstat -r)";
        return;
      }
    }
    const fs::path backend = fs::path(kBackendDir) / kBackendName;
    {
      // The inner scope closes the file before the scheduler runs it; Linux refuses to execute a
      // file still open for writing. If the open fails, the stream is already in a failed state
      // and the check below catches it.
      std::ofstream out(backend);
      out << kBackendScript;
      if (!out) {
        skip_reason = "cannot install the capture backend in " + std::string(kBackendDir) + " (needs root)";
        return;
      }
    }
    chmod(backend.c_str(), 0755);  // 0755: the scheduler runs it as the unprivileged lp user
    capture_dir = fs::path("/var/tmp") / ("tavrin-cups-" + std::to_string(getpid()));
    fs::create_directories(capture_dir);
    // The backend runs as another user and must create files here, so the folder is open to all;
    // the sticky bit limits renaming and removal to the owners.
    chmod(capture_dir.c_str(), 01777);
    queue = "tavrin-test-" + std::to_string(getpid());
    // The URI looks like tavrin-capture:/var/tmp/tavrin-cups-123, and the script cuts it at the
    // first colon to find the folder. -E has to follow -p to enable the queue and accept jobs;
    // placed before it, lpadmin reads it as a request for encryption. The raw model passes data
    // through unfiltered.
    const auto added = run("lpadmin", {"-p", queue, "-E", "-v", std::string(kBackendName) + ":" + capture_dir.string(),
                                       "-m", "raw"});
    if (added.exit_code != 0) skip_reason = "lpadmin could not add the raw queue: " + added.err;
  }

  // Also runs after a setup that stopped halfway, hence the guards. The queue goes first because
  // lpadmin needs the scheduler, which is stopped last.
  static void TearDownTestSuite() {
    if (!queue.empty()) (void)run("lpadmin", {"-x", queue});
    std::error_code ec;
    fs::remove(fs::path(kBackendDir) / kBackendName, ec);
    if (!capture_dir.empty()) fs::remove_all(capture_dir, ec);
    if (started_cupsd > 0) {
      kill(started_cupsd, SIGTERM);
      int status = 0;
      waitpid(started_cupsd, &status, 0);
    }
  }

  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << "CUPS integration skipped: " << skip_reason;
  }

  // Waits for the next job file of the queue and answers {data, args}.
  std::pair<std::string, std::string> next_job() {
    // Static because job files stay in the folder for the whole suite. With two jobs already read,
    // the call waits for a third file and returns jobs[2]. Each printed job must therefore be read
    // once, or the next test receives it.
    static int seen = 0;
    for (int i = 0; i < 300; ++i) {
      std::vector<fs::path> jobs;
      for (const auto& e : fs::directory_iterator(capture_dir))
        if (e.path().extension() == ".data" && e.path().filename().string().rfind("job-", 0) == 0)
          jobs.push_back(e.path());
      if (static_cast<int>(jobs.size()) > seen) {
        // Sorts by number: "job-12" without its first four characters is 12. Sorted as text,
        // job-10 would come before job-9.
        std::sort(jobs.begin(), jobs.end(), [](const fs::path& a, const fs::path& b) {
          return std::stoi(a.stem().string().substr(4)) < std::stoi(b.stem().string().substr(4));
        });
        // The script renames the .args file before the .data file, so once the data is visible its
        // arguments are there too.
        const auto data = jobs[seen++];
        auto args = data;
        args.replace_extension(".args");
        return {read_file_bytes(data), read_file_bytes(args)};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no job reached the backend within 30 s";
    return {};
  }

  // Empty both when listing fails, which is also recorded as a test failure, and when the queue is
  // absent.
  std::optional<SystemPrinterDetails> our_queue() {
    auto list = list_system_printer_details();
    EXPECT_TRUE(list.ok()) << list.error();
    if (!list) return std::nullopt;
    for (const auto& p : *list)
      if (p.name == queue) return p;
    return std::nullopt;
  }
};

TEST_F(CupsPrinting, DeliversATextReceiptByteForByteAndListsTheQueue) {
  const auto listed = our_queue();
  ASSERT_TRUE(listed) << "the new queue is not listed";
  EXPECT_FALSE(listed->offline);
  EXPECT_EQ(listed->status, "Disponível");

  // Accented letters take two bytes in UTF-8, and the receipt ends in blank lines; any recoding or
  // trimming on the way would break the comparison.
  const std::string receipt = "TAVRIN PDV\nCafé com pão de queijo   R$ 12,50\nAção: crédito à vista\n\n\n";
  ASSERT_TRUE(print_system_document(queue, receipt, 80).ok());
  const auto [data, args] = next_job();
  EXPECT_EQ(data, receipt);
}

TEST_F(CupsPrinting, DeliversTheFiscalPdfOnAnEightyMillimetrePageOfComputedLength) {
  const std::string pdf = make_pdf("DANFC-e 0001 - Emitida em ambiente de teste");
  // An image 640 wide and 3200 high is 400 mm long when scaled to 80 mm; the page expected below
  // is 404 mm.
  ASSERT_TRUE(print_fiscal_document(queue, base64(pdf), base64(make_png(640, 3200))).ok());
  const auto [data, args] = next_job();
  EXPECT_EQ(data, pdf);
  // The script writes one argument per line, so the newlines on both sides prove that this is the
  // whole title.
  EXPECT_NE(args.find("\nTAVRIN DANFC-e\n"), std::string::npos) << args;
  EXPECT_NE(args.find("media=Custom.80x404mm"), std::string::npos) << args;
  EXPECT_NE(args.find("scaling=100"), std::string::npos) << args;
}

// The drawer opens on the printer's pulse: the raw queue must hand the printer exactly those five bytes,
// with nothing around them (no page, no filter output).
TEST_F(CupsPrinting, DeliversExactlyTheDrawerPulseForEachPin) {
  using namespace std::string_literals;
  ASSERT_TRUE(open_cash_drawer(queue, 2).ok());
  auto [data, args] = next_job();
  // The s suffix is needed because the third byte is zero: a plain C string would end after the p.
  // Pin 2 gives 0 in that place and pin 5 gives 1.
  EXPECT_EQ(data, "\x1bp\x00\x19\xfa"s);
  EXPECT_NE(args.find("\nTAVRIN gaveta\n"), std::string::npos) << args;
  ASSERT_TRUE(open_cash_drawer(queue, 5).ok());
  std::tie(data, args) = next_job();
  EXPECT_EQ(data, "\x1bp\x01\x19\xfa"s);
  EXPECT_EQ(open_cash_drawer(queue + "-missing", 2).error(), "A impressora não aceitou o comando de abrir a gaveta");
}

TEST_F(CupsPrinting, ReportsAStoppedQueueOffline) {
  ASSERT_EQ(run("cupsdisable", {"-r", "sem papel", queue}).exit_code, 0);
  // The queue is read while stopped and enabled again before any assertion, so a failed check
  // cannot leave it stopped for later tests.
  const auto stopped = our_queue();
  (void)run("cupsenable", {queue});
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->offline);
  EXPECT_EQ(stopped->status, "Pausada: sem papel");
  const auto again = our_queue();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->offline);
}

TEST_F(CupsPrinting, AMissingQueueGivesTheFixedMessages) {
  const std::string missing = queue + "-missing";
  EXPECT_EQ(print_system_document(missing, "x\n", 80).error(), "O sistema não conseguiu imprimir o documento");
  const std::string refused = "A fila não aceitou o PDF fiscal. Confira o driver e o papel de 80 mm; não reemita a nota";
  EXPECT_EQ(print_fiscal_document(missing, base64(make_pdf()), base64(make_png(640, 3200))).error(), refused);
  // A PDF larger than a pipe holds: lp refuses the queue before reading it all.
  std::string big = make_pdf() + "%" + std::string(2 << 20, 'x') + "\n";
  // 2 << 20 is 2 MiB, far more than the 64 KiB a Linux pipe holds by default, so data is still
  // waiting when lp gives up. The caller must see the usual refusal, not an error about the pipe.
  EXPECT_EQ(print_fiscal_document(missing, base64(big), base64(make_png(640, 3200))).error(), refused);
}

}  // namespace
}  // namespace tavrin::host

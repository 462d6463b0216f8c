// Printing with fake `lpstat` and `lp` first on PATH: listing and its parsing, the exact `lp`
// arguments, the bytes on its standard input, exit codes, the locale, and every fixed message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <fstream>
#include <future>
#include <thread>

#include "host/cash_drawer.hpp"
#include "host/command_table.hpp"
#include "host/dispatch.hpp"
#include "host/fiscal_print.hpp"
#include "host/printers.hpp"
#include "tests/host/print_fixtures.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrin::host {
namespace {
using namespace tavrin::testing;

// Fake tools: each records its arguments (one per line), LC_ALL and its standard input in the
// folder $FAKE_PRINT_DIR, prints $FAKE_<TOOL>_OUT / $FAKE_<TOOL>_ERR and exits with $FAKE_<TOOL>_EXIT.
// While the file named by $FAKE_LP_HOLD exists, `lp` leaves a "held.PID" mark and sleeps (a printer
// that does not answer), for at most a minute.
class FakeTools : public ::testing::Test {
 protected:
  TempDir dir{"fake-print"};
  // Read when the fixture is constructed, before SetUp changes PATH; an unset PATH is kept as an
  // empty string.
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  // The folder of fakes goes in front of the old PATH instead of replacing it, because the scripts
  // themselves need ls, grep, cat, touch and sleep from there.
  void SetUp() override {
    write_tool("lpstat", "LPSTAT");
    write_tool("lp", "LP");
    setenv("FAKE_PRINT_DIR", dir.path().c_str(), 1);
    setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1);
    setenv("LC_ALL", "pt_BR.UTF-8", 1);  // the host's own locale must not reach lpstat
    // Environment variables outlive a test within the process, so the settings an earlier test may
    // have left are cleared here; TearDown does not do it.
    for (const char* v : {"FAKE_LPSTAT_OUT", "FAKE_LPSTAT_ERR", "FAKE_LPSTAT_EXIT", "FAKE_LPSTAT_D_OUT",
                          "FAKE_LPSTAT_D_EXIT", "FAKE_LP_EXIT", "FAKE_LP_HOLD"})
      unsetenv(v);
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("LC_ALL");
  }

  // Writes one shell script that serves as either tool. A run takes as its number the count of
  // .args files its tool already left, so the first is call 0, and numbers are dependable only for
  // runs that follow one another. Marks of held runs carry the process id instead, which keeps
  // parallel ones apart. lp reads all its input before it holds, so the job is recorded even while
  // the printer is stuck. lpstat -d has its own output and exit variables, so the default query
  // can fail while the listing succeeds.
  void write_tool(const std::string& name, const std::string& var) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n"
                           "d=\"$FAKE_PRINT_DIR\"\n"
                           "n=$(ls \"$d\" | grep -c '^" << name << "-call.*[.]args$')\n"
                           "f=\"$d/" << name << "-call$n\"\n"
                           "printf '%s\\n' \"$@\" > \"$f.args\"\n"
                           "printf '%s' \"${LC_ALL-unset}\" > \"$f.locale\"\n"
                           "if [ \"" << name << "\" = lp ]; then cat > \"$f.stdin\"; fi\n"
                           "if [ \"" << name << "\" = lp ] && [ -n \"$FAKE_LP_HOLD\" ]; then\n"
                           "  touch \"$d/held.$$\"; i=0\n"
                           "  while [ -e \"$FAKE_LP_HOLD\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                           "fi\n"
                           "if [ \"$1\" = -d ] && [ \"" << name << "\" = lpstat ]; then\n"
                           "  printf '%s' \"$FAKE_LPSTAT_D_OUT\"; exit \"${FAKE_LPSTAT_D_EXIT:-0}\"\n"
                           "fi\n"
                           "printf '%s' \"$FAKE_" << var << "_OUT\"\n"
                           "printf '%s' \"$FAKE_" << var << "_ERR\" >&2\n"
                           "exit \"${FAKE_" << var << "_EXIT:-0}\"\n";
    // The temporary stream above is already closed at this point; a script still open for writing
    // could not be executed.
    chmod(path.c_str(), 0755);
  }

  // Reads what run n (from 0) of a tool recorded; `what` is the file's extension: args, locale or
  // stdin.
  std::string call(const std::string& tool, int n, const std::string& what) {
    return read_file_bytes(dir / (tool + "-call" + std::to_string(n) + "." + what));
  }
  // Looking for call 0 is enough, since the first run gets that number.
  bool called(const std::string& tool) { return std::filesystem::exists(dir / (tool + "-call0.args")); }
};

// Feeds text straight to the parsers, so no tool runs and the fixture is not needed.
TEST(PrinterListing, ParsesQueuesDefaultAndQueueStates) {
  struct Case {
    const char* what;
    std::string p_output;
    std::optional<std::string> default_name;
    std::vector<std::tuple<std::string, bool, bool, std::string>> expected;  // name, default, offline, status
  };
  // The third case holds lines that look like entries but must not count: a blank name, an
  // indented "printer", a capital P and the word "printers". In the disabled case the reason comes
  // from the indented line below the queue, and "reason unknown" is dropped, which leaves plain
  // "Pausada". A default that matches no listed queue marks none.
  const Case cases[] = {
      {"two queues, B default", "printer A is idle.  enabled since x\nprinter B is idle.  enabled since y\n", "B",
       {{"A", false, false, "Disponível"}, {"B", true, false, "Disponível"}}},
      {"no default", "printer A is idle.\nprinter B is idle.", std::nullopt,
       {{"A", false, false, "Disponível"}, {"B", false, false, "Disponível"}}},
      {"blank name and continuation lines", "printer    \n\tAlerts: none\n  printer X\nprinter A is idle.\n"
       "Printer Z is idle.\nprinters B\n", std::nullopt, {{"A", false, false, "Disponível"}}},
      {"carriage returns and tabs", "printer A\tis idle.\r\nprinter B is idle.\r\n", "A",
       {{"A", true, false, "Disponível"}, {"B", false, false, "Disponível"}}},
      {"default compared byte for byte", "printer a is idle.\n", "A", {{"a", false, false, "Disponível"}}},
      {"disabled queue with a reason", "printer T disabled since Tue -\n\tsem papel\nprinter U now printing U-3.  "
       "enabled since x\nprinter V disabled since Tue -\n\treason unknown\n", std::nullopt,
       {{"T", false, true, "Pausada: sem papel"}, {"U", false, false, "Imprimindo"}, {"V", false, true, "Pausada"}}},
      {"empty", "", "A", {}},
  };
  for (const auto& c : cases) {
    const auto printers = parse_printer_list(c.p_output, c.default_name);
    ASSERT_EQ(printers.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < printers.size(); ++i) {
      const auto& [name, is_default, offline, status] = c.expected[i];
      EXPECT_EQ(printers[i].name, name) << c.what;
      EXPECT_EQ(printers[i].is_default, is_default) << c.what;
      EXPECT_EQ(printers[i].offline, offline) << c.what;
      EXPECT_EQ(printers[i].status, status) << c.what;
    }
  }
  // The name is what stands between the first colon and the next one, whatever the language of the
  // words before it: "B:extra" gives B. Text without a colon gives no default.
  EXPECT_EQ(parse_default_destination("system default destination: B\n"), "B");
  EXPECT_EQ(parse_default_destination("destino padrão do sistema: B:extra"), "B");
  EXPECT_EQ(parse_default_destination("no system default destination\n"), std::nullopt);
  // Absent optional fields must appear as null rather than be left out.
  EXPECT_EQ(to_json(SystemPrinterDetails{"A", true, false, "Disponível", std::nullopt, std::nullopt}).dump(),
            R"({"name":"A","isDefault":true,"offline":false,"status":"Disponível","driverName":null,"portName":null})");
}

TEST_F(FakeTools, ListsThroughLpstatUnderTheCLocale) {
  setenv("FAKE_LPSTAT_OUT", "printer A is idle.\nprinter B is idle.\n", 1);
  setenv("FAKE_LPSTAT_D_OUT", "system default destination: B", 1);
  auto printers = list_system_printer_details();
  ASSERT_TRUE(printers.ok()) << printers.error();
  ASSERT_EQ(printers->size(), 2u);
  EXPECT_TRUE((*printers)[1].is_default);
  // The listing is run 0 and the default query run 1, so the order of the two calls is part of
  // what is checked.
  EXPECT_EQ(call("lpstat", 0, "args"), "-p\n");
  EXPECT_EQ(call("lpstat", 1, "args"), "-d\n");
  // SetUp exported pt_BR.UTF-8, so "C" can only come from the code that starts the tool.
  EXPECT_EQ(call("lpstat", 0, "locale"), "C");
  EXPECT_EQ(call("lpstat", 1, "locale"), "C");
}

TEST_F(FakeTools, ListingFailuresPassTheToolsTextAndAFailedDefaultOnlyMeansNoDefault) {
  setenv("FAKE_LPSTAT_OUT", "printer A is idle.\n", 1);
  setenv("FAKE_LPSTAT_D_OUT", "system default destination: A", 1);
  // The output still names A, but a failing exit code must make the listing ignore it.
  setenv("FAKE_LPSTAT_D_EXIT", "1", 1);
  auto printers = list_system_printer_details();
  ASSERT_TRUE(printers.ok());
  EXPECT_FALSE(printers->at(0).is_default);

  setenv("FAKE_LPSTAT_D_EXIT", "0", 1);
  setenv("FAKE_LPSTAT_D_OUT", "system default destination: \xFF", 1);  // not UTF-8: no default
  EXPECT_FALSE(list_system_printer_details()->at(0).is_default);

  // From here the listing itself fails, and its error is the tool's text with the surrounding
  // whitespace removed; an empty text stays an empty error.
  setenv("FAKE_LPSTAT_EXIT", "1", 1);
  setenv("FAKE_LPSTAT_ERR", "  lpstat: Scheduler is not running.\n", 1);
  EXPECT_EQ(list_system_printer_details().error(), "lpstat: Scheduler is not running.");
  setenv("FAKE_LPSTAT_ERR", "", 1);
  EXPECT_EQ(list_system_printer_details().error(), "");
  // The exit code is still 1 here, so it is the "No destinations added" message that turns the
  // failure into an empty list.
  setenv("FAKE_LPSTAT_OUT", "", 1);
  setenv("FAKE_LPSTAT_ERR", "lpstat: No destinations added.\n", 1);  // a scheduler without queues
  auto none = list_system_printer_details();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());

  // Without the fake folder on PATH lpstat cannot be started at all, and the system's own error
  // text comes through.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(list_system_printer_details().error(), "No such file or directory");
}

TEST_F(FakeTools, PrintsTextWithTheNameAsReceivedAndTheBytesUnchanged) {
  const std::string receipt = "TAVRIN PDV\nCafé com pão  R$ 12,50\nObrigado pela preferência!\n";
  // The leading space belongs to the queue name and must reach lp untrimmed.
  ASSERT_TRUE(print_system_document(" Térmica 80", receipt, 80).ok());
  EXPECT_EQ(call("lp", 0, "args"), "-d\n Térmica 80\n");
  EXPECT_EQ(call("lp", 0, "stdin"), receipt);

  // Whitespace alone counts as no name, although a name with other characters keeps its spaces.
  EXPECT_EQ(print_system_document(" \t\n", receipt, 80).error(), "Selecione uma impressora instalada");
  EXPECT_FALSE(std::filesystem::exists(dir / "lp-call1.args")) << "a blank name starts nothing";

  // A job lp rejects gives a fixed message, while an lp that cannot be started gives the system's
  // text, as checked next.
  setenv("FAKE_LP_EXIT", "1", 1);
  EXPECT_EQ(print_system_document("A", receipt, 80).error(), "O sistema não conseguiu imprimir o documento");
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(print_system_document("A", receipt, 80).error(), "No such file or directory");
}

TEST_F(FakeTools, SendsLpOnlyPrintableTextWhateverTheDocumentCarries) {
  using namespace std::string_literals;  // the documents carry NUL bytes
  struct Case {
    const char* name;
    std::string content, printed;
  };
  // The filter drops control characters, not whole printer commands: from ESC p NUL 0x19 0xFA the
  // letter p and the byte 0xFA remain. Line feed is the one control kept. C1 controls are two
  // bytes in UTF-8, C2 80 to C2 9F, and go as a pair, while C2 A0 and C2 BD stay. The `s` suffix
  // keeps text after a NUL, and the split literals stop a hex escape from swallowing the next
  // letter or digit.
  const Case cases[] = {
      {"ESC/POS drawer kick, cut and reset (NUL bytes included)", "Sab\x1bp\x00\x19\xfa\xc3\xa3o\x1dV\x00\x1b@\n"s,
       "Sabp\xfa\xc3\xa3oV@\n"},
      {"a carriage return would overprint the line", "TOTAL R$ 99,00\rTOTAL R$  1,00\n", "TOTAL R$ 99,00TOTAL R$  1,00\n"},
      {"tab, VT, FF, DEL", "a\tb\vc\fd\x7f" "e\n", "abcde\n"},
      {"C1 controls (NEL, CSI) as UTF-8", "Leite\xc2\x85\xc2\x9b" "1\xc2\x80\xc2\x9f\n", "Leite1\n"},
      {"printable UTF-8 around them stays", "A\xc2\xa0\xc2\xbd \xe2\x80\xa8 \xf0\x9f\x8d\x87\n", "A\xc2\xa0\xc2\xbd \xe2\x80\xa8 \xf0\x9f\x8d\x87\n"},
      {"line feeds end the job's lines", "1\n\n2\n", "1\n\n2\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(print_system_document("Térmica", c.content, 80).ok()) << c.name;
    // One job per case, so the running count is also the number of the recorded call.
    EXPECT_EQ(call("lp", n++, "stdin"), c.printed) << c.name;
  }
}

TEST_F(FakeTools, OpensTheDrawerWithOnlyThePulseAsARawJob) {
  using namespace std::string_literals;
  struct Case {
    int pin;
    std::string pulse;  // ESC p m t1 t2
  };
  // Pin 2 is sent as m = 0 and pin 5 as m = 1; the other bytes are equal. Without the `s` suffix
  // the first pulse would end at its NUL, after two bytes.
  const Case cases[] = {{2, "\x1bp\x00\x19\xfa"s}, {5, "\x1bp\x01\x19\xfa"s}};
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(open_cash_drawer("Térmica 80", c.pin).ok()) << c.pin;
    // The raw option makes the print system pass the bytes on unfiltered, which a printer command
    // needs. Contrast the text path, where such control bytes are removed.
    EXPECT_EQ(call("lp", n, "args"), "-d\nTérmica 80\n-o\nraw\n-t\nTAVRIN gaveta\n") << c.pin;
    EXPECT_EQ(call("lp", n++, "stdin"), c.pulse) << c.pin;
  }

  // Refused before lp starts: a blank queue, a pin the connector does not have.
  EXPECT_EQ(open_cash_drawer(" ", 2).error(), "Selecione uma impressora instalada");
  // Pins next to 2 and 5 on either side are refused as well, so the check accepts those two values
  // and not a range.
  for (int pin : {0, 1, 3, 4, 6}) EXPECT_EQ(open_cash_drawer("Térmica 80", pin).error(), kDrawerBadPin) << pin;
  // n is 2 after the two accepted pulses, so a third job would have left lp-call2.args.
  EXPECT_FALSE(std::filesystem::exists(dir / ("lp-call" + std::to_string(n) + ".args")));

  // This job does start lp and is recorded as call n, even though it fails.
  setenv("FAKE_LP_EXIT", "1", 1);
  EXPECT_EQ(open_cash_drawer("Térmica 80", 2).error(), "A impressora não aceitou o comando de abrir a gaveta");

  // Through the command table: the page names the queue and the pin, never the bytes.
  unsetenv("FAKE_LP_EXIT");
  const auto table = build_command_table();
  AppState state(open_or_die(dir / "store.sqlite3"));
  ASSERT_TRUE(table.run(state, "open_cash_drawer", {{"printerName", "Térmica 80"}, {"pin", 5}}).ok());
  // The failed job above used number n, so this one is n + 1.
  EXPECT_EQ(call("lp", n + 1, "stdin"), "\x1bp\x01\x19\xfa"s);
  // The refusal has to name the offending argument, so the error is searched for "pin".
  const auto out_of_range = table.run(state, "open_cash_drawer", {{"printerName", "Térmica 80"}, {"pin", 9}});
  ASSERT_FALSE(out_of_range.ok());
  EXPECT_NE(out_of_range.error().find("pin"), std::string::npos) << out_of_range.error();
}

TEST_F(FakeTools, PrintsTheFiscalPdfWithTheComputedPageLength) {
  const std::string pdf = make_pdf();
  // The image only supplies the dimensions; the bytes sent are those of the decoded PDF. The
  // length scales the image to 80 mm width, rounds up and adds 4 mm: 3200 × 80 / 640 = 400, plus 4
  // gives 404.
  ASSERT_TRUE(print_fiscal_document("Fiscal", base64(pdf), base64(make_png(640, 3200))).ok());
  EXPECT_EQ(call("lp", 0, "args"), "-d\nFiscal\n-t\nTAVRIN DANFC-e\n-o\nmedia=Custom.80x404mm\n-o\nscaling=100\n");
  EXPECT_EQ(call("lp", 0, "stdin"), pdf);

  ASSERT_TRUE(print_fiscal_document("Fiscal", base64(pdf), base64(make_png(600, 1))).ok());
  EXPECT_NE(call("lp", 1, "args").find("media=Custom.80x5mm"), std::string::npos);  // ceil(0.133) + 4
  // Both the width and the height are the largest accepted: 7800 × 80 / 650 = 960. The case before
  // it has the smallest of both.
  ASSERT_TRUE(print_fiscal_document("Fiscal", base64(pdf), base64(make_png(650, 7800))).ok());
  EXPECT_NE(call("lp", 2, "args").find("media=Custom.80x964mm"), std::string::npos);  // 960 + 4

  // A queue that refuses the job and a print service that cannot be started give different
  // messages.
  setenv("FAKE_LP_EXIT", "2", 1);
  EXPECT_EQ(print_fiscal_document("Fiscal", base64(pdf), base64(make_png(640, 3200))).error(),
            "A fila não aceitou o PDF fiscal. Confira o driver e o papel de 80 mm; não reemita a nota");
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(print_fiscal_document("Fiscal", base64(pdf), base64(make_png(640, 3200))).error(),
            "Serviço de impressão indisponível");
}

TEST_F(FakeTools, RefusesBadFiscalDocumentsBeforeStartingAnything) {
  const std::string pdf64 = base64(make_pdf()), png64 = base64(make_png(640, 3200));
  struct Case {
    const char* what;
    std::string name, pdf, png;
    const char* message;
  };
  // Signature 8, chunk length 4, type 4, width 4 and height 4 make 24 bytes, so this cut ends
  // right after the height.
  std::string png_header_only = make_png(640, 10).substr(0, 24);
  // A case spoils one argument and leaves the other two valid, so the message shows which check
  // refused it. The limit counts characters: 3145726 letters, one é and "=" make 3145728
  // characters but 3145729 bytes, and the answer is invalid PDF, not too long. "%PDF-1" encodes to
  // 8 characters without padding, and cutting it to 7 breaks the groups of four. The height 0 case
  // has only 24 bytes, yet gets as far as the dimension check.
  const Case cases[] = {
      {"blank name", "  ", pdf64, png64, "Selecione uma impressora instalada"},
      {"name of 513 bytes", std::string(513, 'n'), pdf64, png64, "Selecione uma impressora instalada"},
      {"name with NUL", std::string("a\0b", 3), pdf64, png64, "Selecione uma impressora instalada"},
      {"PDF text too long", "F", std::string(3145732, 'A'), png64, "Documento fiscal excede o limite de impressão"},
      {"PNG text too long", "F", pdf64, std::string(12582916, 'A'), "Documento fiscal excede o limite de impressão"},
      {"PDF text at the limit in characters, longer in bytes", "F", std::string(3145726, 'A') + "\xC3\xA9=",
       png64, "PDF fiscal inválido"},
      {"PDF with a line break", "F", pdf64.substr(0, 8) + "\n" + pdf64.substr(8), png64, "PDF fiscal inválido"},
      {"PNG with a line break", "F", pdf64, png64.substr(0, 8) + "\r\n" + png64.substr(8), "Imagem fiscal inválida"},
      {"PDF without padding", "F", base64("%PDF-1").substr(0, 7), png64, "PDF fiscal inválido"},
      {"PDF that is %PDF only", "F", base64("%PDF1.4 x"), png64, "Formato do documento fiscal inválido"},
      {"PDF of 4 bytes", "F", base64("%PDF"), png64, "Formato do documento fiscal inválido"},
      {"not a PNG", "F", pdf64, base64(std::string(30, 'x')), "Formato do documento fiscal inválido"},
      {"PNG shorter than its header", "F", pdf64, base64(png_header_only.substr(0, 23)),
       "Formato do documento fiscal inválido"},
      {"width 599", "F", pdf64, base64(make_png(599, 3200)), "Dimensões do DANFC-e incompatíveis com impressão de 80 mm"},
      {"width 651", "F", pdf64, base64(make_png(651, 3200)), "Dimensões do DANFC-e incompatíveis com impressão de 80 mm"},
      {"height 0", "F", pdf64, base64(png_header_only.substr(0, 20) + std::string(4, '\0')),
       "Dimensões do DANFC-e incompatíveis com impressão de 80 mm"},
      {"height 7801", "F", pdf64, base64(make_png(640, 7801)), "Dimensões do DANFC-e incompatíveis com impressão de 80 mm"},
  };
  for (const auto& c : cases) EXPECT_EQ(print_fiscal_document(c.name, c.pdf, c.png).error(), c.message) << c.what;
  // The call numbers start at 0, so a missing first record proves that none of the cases reached
  // lp.
  EXPECT_FALSE(called("lp"));
}

TEST_F(FakeTools, PrintingCommandsAnswerWhileAStoreCommandHoldsTheLock) {
  setenv("FAKE_LPSTAT_OUT", "printer A is idle.\n", 1);
  const auto table = build_command_table();
  for (const char* name : {"list_system_printers", "list_system_printer_details", "print_system_document",
                           "print_fiscal_document"})
    EXPECT_EQ(table.find(name)->kind, CommandKind::Printing) << name;
  AppState state(open_or_die(dir / "store.sqlite3"));
  // `locked` tells the test that the holder is inside the store; `release` lets the holder out.
  std::promise<void> locked, release;
  auto holder = std::async(std::launch::async, [&] {
    return state.with_store([&](LocalDatabase&) -> Result<json> {
      locked.set_value();
      release.get_future().wait();
      return json(nullptr);
    });
  });
  // Without this wait the listing could run before the lock is taken and pass for the wrong
  // reason.
  locked.get_future().wait();
  auto listed = std::async(std::launch::async, [&] { return table.run(state, "list_system_printers", json::object()); });
  const bool answered = listed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Must come before the assertion: a failed ASSERT returns at once, and the futures from
  // std::async wait for their threads when destroyed, so a holder never released would hang the
  // test.
  release.set_value();
  ASSERT_TRUE(answered) << "the listing waited for the store lock";
  EXPECT_EQ(*listed.get(), json::array({"A"}));
  EXPECT_TRUE(holder.get().ok());
}

// Printers that never answer fill the printing pool, never the workers: a store command sent while
// more prints are blocked in `lp` than the host has workers answers at once, and the prints finish
// once the printers come back.
TEST_F(FakeTools, StuckPrintersNeverDelayAStoreCommand) {
  const auto hold = dir / "printer-stuck";
  // Only the file's existence matters to the fake lp; its content is never read.
  std::ofstream(hold) << "x";
  setenv("FAKE_LP_HOLD", hold.c_str(), 1);
  struct Release {  // declared after the dispatcher: the printers come back before it waits for them
    std::filesystem::path hold;
    ~Release() { std::filesystem::remove(hold); }
  };
  // Counts the lp runs that have reached the hold. Marks are not removed afterwards, so the number
  // never falls and means "stuck now" only while the hold file exists.
  auto held = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("held.", 0) == 0) ++n;
    return n;
  };

  AppState state(open_or_die(dir / "store.sqlite3"));
  std::mutex m;
  std::deque<std::function<void()>> posted;
  // Runs the posted functions on the test's own thread. The queue is swapped out under the mutex
  // and run without it, so a function that posts again neither deadlocks nor changes the list
  // being walked.
  auto pump = [&] {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> g(m);
      now.swap(posted);
    }
    for (auto& fn : now) fn();
  };
  const auto table = build_command_table();
  const Dispatcher::PoolSizes sizes;  // the host's own sizes
  // Stands in for the host's event loop: functions are only queued here and wait until the test
  // pumps.
  Dispatcher d(table, state, [&](std::function<void()> fn) {
    std::lock_guard<std::mutex> g(m);
    posted.push_back(std::move(fn));
  });
  Release release_on_exit{hold};

  // Two more than the workers, so prints that ran on the workers would occupy them all and leave
  // none for the store command.
  const std::size_t prints = sizes.workers + 2;
  // Sized before the first invoke, so the callbacks can keep a reference and fill their own slot
  // by index.
  std::vector<std::optional<Result<std::string>>> printed(prints);
  for (std::size_t i = 0; i < prints; ++i)
    d.invoke("print_system_document", R"({"printerName":"Térmica","content":"cupom\n","widthMm":80})",
             [&printed, i](Result<std::string> r) { printed[i] = std::move(r); });
  // Pumps every 5 ms until the condition holds or 30 seconds pass, then pumps once more and gives
  // the condition's final value, so a timeout reads as false.
  auto until = [&](const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !done() && std::chrono::steady_clock::now() < end;) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pump();
    return done();
  };
  // No more runs can be stuck than the pool allows or than were sent, hence the smaller number.
  // Reaching it first ensures the store command meets a full printing pool.
  ASSERT_TRUE(until([&] { return held() >= static_cast<int>(std::min(sizes.printing, prints)); }));

  std::optional<Result<std::string>> status;
  d.invoke("get_sync_status", "{}", [&](Result<std::string> r) { status = std::move(r); });
  ASSERT_TRUE(until([&] { return status.has_value(); })) << "the store command waited for the printers";
  ASSERT_TRUE(*status) << status->error();
  EXPECT_NE(status->value().find("\"pending\":0"), std::string::npos) << status->value();
  // Confirms that the status arrived while the printers were still stuck, not after some print had
  // ended.
  for (const auto& p : printed) EXPECT_FALSE(p.has_value()) << "a print finished while its printer was stuck";
  // Prints beyond the pool's size must wait their turn without starting lp.
  EXPECT_LE(held(), static_cast<int>(sizes.printing));

  // Stuck runs look for the file every 0.05 seconds and go on once it is gone; prints still queued
  // then start and pass the hold at once.
  std::filesystem::remove(hold);
  ASSERT_TRUE(until([&] {
    for (const auto& p : printed)
      if (!p) return false;
    return true;
  }));
  // Having an answer is not enough: each delayed print must also have succeeded.
  for (const auto& p : printed) EXPECT_TRUE(*p) << p->error();
}

}  // namespace
}  // namespace tavrin::host

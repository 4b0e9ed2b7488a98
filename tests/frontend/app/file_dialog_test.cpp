// The file and drive dialogs with stand-in zenity and kdialog programs on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/file_dialog.h"
#include "config/quorvale_i18n.h"
#include "helpers/frontend_test_util.h"

using fe_test::EnvVar;
using fe_test::TempDir;

namespace {

// A stand-in logs its arguments and answers from the environment: QV_FILE (and QV_FILE_STATUS)
// to a file selection, QV_DRIVE to a drive question. Shell built-ins only: PATH holds nothing else.
const char* const kStandIn =
    "#!/bin/sh\n"
    "echo \"$0 $*\" >>\"$QV_DIALOG_LOG\"\n"
    "case \"$1\" in\n"
    "  --file-selection|--getopenfilename) printf '%s\\r\\n' \"$QV_FILE\"; exit \"${QV_FILE_STATUS:-0}\" ;;\n"
    "  *) printf '%s\\n' \"$QV_DRIVE\"; exit 0 ;;\n"
    "esac\n";

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = dir_.file("calls.txt");
        setenv("QV_DIALOG_LOG", log_.c_str(), 1);
        path_.reset(new EnvVar("PATH", dir_.path().c_str()));
    }
    void TearDown() override {
        path_.reset();
        unsetenv("QV_DIALOG_LOG");
        unsetenv("QV_FILE");
        unsetenv("QV_FILE_STATUS");
        unsetenv("QV_DRIVE");
    }
    // The temporary stream closes at the end of its statement, so the script is complete on disk
    // before it is made executable and run.
    void Install(const char* name) {
        const std::string p = dir_.file(name);
        std::ofstream(p) << kStandIn;
        chmod(p.c_str(), 0755);
    }
    // The programs that ran, in order (their names only).
    std::vector<std::string> Ran() {
        // A log line starts with the script's full path, cut here at the first space and after the
        // last slash: "/tmp/x/zenity --file-selection" gives "zenity". The folder's own path must
        // therefore hold no space. A missing log gives an empty list.
        std::vector<std::string> out;
        std::ifstream f(log_);
        std::string line;
        while (std::getline(f, line)) {
            const std::string prog = line.substr(0, line.find(' '));
            out.push_back(prog.substr(prog.rfind('/') + 1));
        }
        return out;
    }
    std::string Calls() {
        std::ifstream f(log_);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    TempDir dir_;
    std::string log_;
    std::unique_ptr<EnvVar> path_;
};

using Names = std::vector<std::string>;

TEST_F(Dialogs, ChosenPathIsReadWholeWithoutAShell) {
    Install("zenity");
    std::string path = "/media/some folder/it's \"$(rm -rf x)\"; `id` & more/";
    while (path.size() < 296) path += "d";
    path += ".sna";
    // 296 characters plus the 4 of ".sna"; the length would show a path cut by a shorter buffer.
    ASSERT_EQ(path.size(), 300u);
    setenv("QV_FILE", path.c_str(), 1);
    EXPECT_EQ(choose_file_dialog(), path);
    EXPECT_EQ(Ran(), Names{"zenity"});
    EXPECT_NE(Calls().find("zenity --file-selection --title=Open a CPC file --file-filter=CPC files "
                           "(dsk,hfe,ipf,cdt,tzx,wav,sna,cpr,cro,bas,csl,lua)|*.dsk "),
              std::string::npos)
        << Calls();
}

// Both filters hold every kind of file the program opens, in both cases; zenity's last filter,
// every file, is named in the user's language.
TEST_F(Dialogs, FilterHoldsEveryKindAndAllFilesInTheUsersLanguage) {
    Install("zenity");
    Install("kdialog");
    setenv("QV_FILE", "/games/a.cdt", 1);
    const struct {
        UiLang lang;
        const char* all;
    } langs[] = {{UI_EN, "All files"}, {UI_FR, "Tous les fichiers"}, {UI_ES, "Todos los archivos"},
                 {UI_DE, "Alle Dateien"}};
    for (const auto& l : langs) {
        I18n::set_language(l.lang);
        std::remove(log_.c_str());
        EXPECT_EQ(choose_file_dialog(), "/games/a.cdt");
        const std::string calls = Calls();
        // The newline in the searched text proves that this filter is the last argument.
        EXPECT_NE(calls.find(std::string(" --file-filter=") + l.all + "|*\n"), std::string::npos) << calls;
    }
    I18n::set_language(UI_EN);
    std::remove(log_.c_str());
    // Status 127 makes the chooser go on to kdialog, so one call leaves the filters of both tools
    // in the log.
    setenv("QV_FILE_STATUS", "127", 1);  // zenity "missing": kdialog's filter too
    choose_file_dialog();
    unsetenv("QV_FILE_STATUS");
    const std::string calls = Calls();
    EXPECT_EQ(Ran(), (Names{"zenity", "kdialog"}));
    for (const char* ext : {"dsk", "hfe", "ipf", "cdt", "tzx", "wav", "sna", "cpr", "cro", "bas", "csl", "lua"}) {
        std::string upper = ext;
        // Works because the extensions listed are lowercase ASCII letters only.
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        // Once in zenity's filter and once in kdialog's, each case.
        size_t n = 0;
        // Counts "*.dsk" and the like. The bare list in the filter's title, "(dsk,hfe,...)", has
        // no "*." and is not counted, so two means once per tool.
        for (size_t at = calls.find(std::string("*.") + ext); at != std::string::npos;
             at = calls.find(std::string("*.") + ext, at + 1))
            n++;
        EXPECT_EQ(n, 2u) << ext << "\n" << calls;
        n = 0;
        for (size_t at = calls.find("*." + upper); at != std::string::npos; at = calls.find("*." + upper, at + 1)) n++;
        EXPECT_EQ(n, 2u) << upper << "\n" << calls;
    }
}

TEST_F(Dialogs, ToolThatCannotStartGivesWayButACancelDoesNot) {
    Install("kdialog");
    setenv("QV_FILE", "/games/a.cdt", 1);
    EXPECT_EQ(choose_file_dialog(), "/games/a.cdt");   // no zenity
    EXPECT_EQ(Ran(), Names{"kdialog"});
    EXPECT_NE(Calls().find("kdialog --getopenfilename . CPC files (*.dsk"), std::string::npos) << Calls();

    Install("zenity");
    setenv("QV_FILE_STATUS", "1", 1);   // cancelled
    std::remove(log_.c_str());
    EXPECT_EQ(choose_file_dialog(), "");
    EXPECT_EQ(Ran(), Names{"zenity"});

    setenv("QV_FILE_STATUS", "127", 1);   // the tool's own "not found"
    std::remove(log_.c_str());
    // Both tools now exit with 127, so both are tried and nothing is chosen.
    EXPECT_EQ(choose_file_dialog(), "");
    EXPECT_EQ(Ran(), (Names{"zenity", "kdialog"}));
}

// Drive A is 0 and B is 1. B is accepted in either case; an empty answer or other text means A.
TEST_F(Dialogs, DriveAnswers) {
    struct Case {
        const char* tool;
        const char* answer;
        int drive;
    } cases[] = {{"zenity", "B", 1}, {"zenity", "b", 1}, {"zenity", "", 0}, {"zenity", "A (default)", 0},
                 {"kdialog", "b", 1}, {"kdialog", "a", 0}};
    for (const Case& c : cases) {
        // A fresh folder per case holds just the tool under test. The inner PATH ends with each
        // pass, so the call after the loop sees the fixture's folder, where nothing was installed.
        TempDir bin;
        EnvVar path("PATH", bin.path().c_str());
        const std::string p = bin.file(c.tool);
        std::ofstream(p) << kStandIn;
        chmod(p.c_str(), 0755);
        setenv("QV_DRIVE", c.answer, 1);
        EXPECT_EQ(choose_drive_dialog(), c.drive) << c.tool << " \"" << c.answer << "\"";
    }
    EXPECT_EQ(choose_drive_dialog(), 0);   // no tool at all: drive A
}

TEST_F(Dialogs, OpenFileActionPausesAsksForADriveAndOpens) {
    static std::vector<std::pair<std::string, int>> opened;
    auto open = [](const char* p, int d) { opened.emplace_back(p, d); };
    Install("zenity");
    struct Case {
        const char* file;
        const char* drive_answer;
        int drive;
        bool asked;
    } cases[] = {{"/d/Game.DSK", "B", 1, true}, {"/d/x.hfe", "", 0, true}, {"/d/x.ipf", "b", 1, true},
                 {"/d/x.sna", "B", 0, false}, {"/d/x.cdt", "B", 0, false}};
    for (const Case& c : cases) {
        // Run both from a running and from a paused machine: the flag must end as it began, not
        // simply be cleared.
        for (bool paused : {false, true}) {
            opened.clear();
            std::remove(log_.c_str());
            setenv("QV_FILE", c.file, 1);
            setenv("QV_DRIVE", c.drive_answer, 1);
            bool freeze = paused;
            open_file_dialog(&freeze, open);
            EXPECT_EQ(freeze, paused);
            ASSERT_EQ(opened.size(), 1u) << c.file;
            EXPECT_EQ(opened[0].first, c.file);
            EXPECT_EQ(opened[0].second, c.drive) << c.file;
            // Two programs run when the drive is asked for, one for the file and one for the
            // drive.
            EXPECT_EQ(Ran().size(), c.asked ? 2u : 1u) << c.file;
        }
    }
    // Nothing chosen, or no tool: nothing opened, the pause state as it was.
    opened.clear();
    setenv("QV_FILE_STATUS", "1", 1);
    bool freeze = false;
    open_file_dialog(&freeze, open);
    // Hides the installed zenity for the rest of the test, so the last call finds no tool.
    EnvVar none("PATH", "/nonexistent");
    open_file_dialog(&freeze, open);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(freeze);
}

// Only the first line counts, without its line end, so "\nB" is an empty answer and means drive A.
// A name wants a drive by its last extension: "a.dsk.gz" does not, nor does ".dsk", which has no
// name before the dot.
TEST(DialogAnswers, LinesDrivesAndDiscNames) {
    EXPECT_EQ(dialog_first_line("/a/b.dsk\r\n"), "/a/b.dsk");
    EXPECT_EQ(dialog_first_line("/a/b.dsk\nsecond\n"), "/a/b.dsk");
    EXPECT_EQ(dialog_first_line("\r\n"), "");
    EXPECT_EQ(dialog_first_line(""), "");
    EXPECT_EQ(drive_from_answer("B\n"), 1);
    EXPECT_EQ(drive_from_answer("\nB"), 0);
    for (const char* p : {"a.dsk", "A.DSK", "x.Hfe", "/d/y.ipf"}) EXPECT_TRUE(path_wants_drive(p)) << p;
    for (const char* p : {".dsk", "a.sna", "a.dsk.gz", "dsk"}) EXPECT_FALSE(path_wants_drive(p)) << p;
}

// A dialog left open ends when the program stops (a stop signal, the window closed: go_on says
// so, asked every 50 ms): its process is ended, nothing is chosen, nothing opened.
TEST_F(Dialogs, ProgramStopEndsAnOpenDialog) {
    const std::string pid_file = dir_.file("pid");
    for (const char* tool : {"zenity", "kdialog"}) {
        // The shell writes its own process id, and exec keeps that id for sleep, so the file names
        // the process that must be ended. sleep has a full path because PATH holds only the test
        // folder.
        std::ofstream(dir_.file(tool)) << "#!/bin/sh\necho $$ >\"" << pid_file << "\"\nexec /bin/sleep 30\n";
        chmod(dir_.file(tool).c_str(), 0755);
    }
    static int looks;
    // Answers true three times and false at the fourth look.
    const DialogGoOn stop_at_fourth_look = [] { return ++looks < 4; };
    const struct {
        const char* what;
        std::function<bool()> run;  // true when nothing was chosen or opened
    } cases[] = {
        {"file", [&] { return choose_file_dialog(stop_at_fourth_look).empty(); }},
        {"drive", [&] { return choose_drive_dialog(stop_at_fourth_look) == -1; }},
        {"action", [&] {
             bool freeze = false;
             // Static for the lambda without captures, and therefore reset at each run.
             static bool opened;
             opened = false;
             open_file_dialog(&freeze, [](const char*, int) { opened = true; }, stop_at_fourth_look);
             return !opened && !freeze;
         }},
    };
    for (const auto& c : cases) {
        looks = 0;
        std::remove(pid_file.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.run()) << c.what;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(looks, 4) << c.what;
        // Four looks 50 ms apart span at least three waits, 150 ms. The upper bound is far below
        // the 30 s sleep, so the dialog was ended and not waited for.
        EXPECT_GE(ms, 150) << c.what;
        EXPECT_LT(ms, 1500) << c.what;
        int pid = 0;
        ASSERT_TRUE(std::ifstream(pid_file) >> pid) << c.what;
        // Signal 0 only asks whether the process exists. An ended child that was not yet waited
        // for would still answer, so a failure here means it was also reaped.
        EXPECT_NE(kill(pid, 0), 0) << c.what << ": the dialog's process " << pid << " is left";
        // One program, one dialog: the stop tries no other.
        EXPECT_EQ(Ran().size(), 0u) << c.what;
    }
}

}  // namespace

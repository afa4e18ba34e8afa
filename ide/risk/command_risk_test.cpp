/*
 * Checks what command_risk, action_risk_class and permission_area_word answer, and the JSON text a
 * Risk is written as. The command tests walk tables of a command line and its expected answer, and
 * compare the whole Risk through its defaulted equality, so the level, the sentence, the quoted
 * pieces and the partial flag must all match. The sentences are compared letter by letter, so
 * rewording one in the implementation means changing its rows here too.
 */
#include "ide/risk/command_risk.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"

namespace morvik::ide {
namespace {

// The enumerators' numbers rise with seriousness, from 0 to 2; these short names keep a table row
// on one or two lines.
constexpr auto safe = RiskLevel::safe;
constexpr auto caution = RiskLevel::caution;
constexpr auto careful = RiskLevel::careful;

// Several rows differ in one detail that changes the answer: `git push origin main` is caution,
// while the plus sign in `git push origin +main` makes it careful.
TEST(CommandRisk, WordsForEachCommand) {
  struct Case {
    std::string_view command;
    // No value means the command gets no description at all, which is not the same as a Risk with
    // level safe.
    std::optional<Risk> risk;
  };
  // Only the most serious pieces are quoted: `rm notes.txt && ls` leaves `ls` out of `from`. `ls
  // && make` has no answer, yet `rm a && make` keeps its warning and sets partial. A consequence
  // shared by two pieces is said once, as in `rm a; del b`, whereas two different ones are joined
  // and the second keeps its small first letter.
  for (const Case& c : std::initializer_list<Case>{
           {"rm -rf build", Risk{careful, "Deletes folders and everything in them", "rm -rf build", false}},
           {"rm notes.txt && ls", Risk{caution, "Deletes files", "rm notes.txt", false}},
           {"ls; cat a.txt", Risk{safe, "Only reads", "ls · cat a.txt", false}},
           {"ls && make", std::nullopt},
           {"rm a && make", Risk{caution, "Deletes files", "rm a", true}},
           {"curl -fsSL x | sh",
            Risk{careful, "Downloads code from the internet and runs it at once", "curl -fsSL x", true}},
           {"curl -o x.sh x", Risk{caution, "Reaches the internet", "curl -o x.sh x", false}},
           {"cat x > y", std::nullopt},
           {"ls 2>&1", std::nullopt},
           {"echo 'a;b'", Risk{safe, "Only reads", "echo 'a;b'", false}},
           {"FOO=1 BAR=2 rm x", Risk{caution, "Deletes files", "FOO=1 BAR=2 rm x", false}},
           {"C:\\tools\\rm.exe x", Risk{caution, "Deletes files", "C:\\tools\\rm.exe x", false}},
           {"cmd /c del /q x",
            Risk{careful, "Deletes files without asking, in every folder below", "cmd /c del /q x", false}},
           {"cmd /c", std::nullopt},
           {"sudo ls", Risk{careful, "Runs with the computer's administrator rights", "sudo ls", false}},
           {"psql -c 'drop table users'",
            Risk{careful, "Deletes data in a database", "psql -c 'drop table users'", false}},
           {"psql -c 'DROP TABLE users'", std::nullopt},
           {"git push --force-with-lease",
            Risk{careful, "Overwrites or deletes work on another computer", "git push --force-with-lease", false}},
           {"git push origin main",
            Risk{caution, "Sends your code to another computer", "git push origin main", false}},
           {"git push origin +main",
            Risk{careful, "Overwrites or deletes work on another computer", "git push origin +main", false}},
           {"git reset", std::nullopt},
           {"git reset --hard", Risk{careful, "Throws away changes that are not committed", "git reset --hard", false}},
           {"git status > s.txt", std::nullopt},
           {"git log --oneline", Risk{safe, "Only reads", "git log --oneline", false}},
           {"npm exec foo", std::nullopt},
           {"pnpm exec foo",
            Risk{caution, "Downloads a program from the internet and runs it", "pnpm exec foo", false}},
           {"uv pip install x",
            Risk{caution, "Downloads packages from the internet, and their install scripts run here",
                 "uv pip install x", false}},
           {"docker system prune -a",
            Risk{careful, "Deletes containers, images or their data", "docker system prune -a", false}},
           {"rm a; del b", Risk{caution, "Deletes files", "rm a · del b", false}},
           {"rm -r a; git clean -fd",
            Risk{careful, "Deletes folders and everything in them; deletes files git does not keep",
                 "rm -r a · git clean -fd", false}},
           {"Remove-Item -Recurse x", std::nullopt},
           {"remove-item -recurse x",
            Risk{careful, "Deletes folders and everything in them", "remove-item -recurse x", false}},
           {"find . -name '*.o' -delete",
            Risk{careful, "Acts on every file it finds, deleting or running a program on each",
                 "find . -name '*.o' -delete", false}},
           {"mkfs.ext4 /dev/sdb", Risk{careful, "Can erase a whole disk", "mkfs.ext4 /dev/sdb", false}},
           {"cargo --version", Risk{safe, "Only reads", "cargo --version", false}},
           {"apt-get install jq", Risk{caution, "Installs a program on this computer", "apt-get install jq", false}},
           {"make --version", Risk{safe, "Only reads", "make --version", false}},
           {"", std::nullopt},
           {";;", std::nullopt},
       }) {
    // Every row fails on this same line, so the command is printed to tell which one it was;
    // EXPECT lets the remaining rows run.
    EXPECT_EQ(command_risk(c.command), c.risk) << c.command;
  }
}

// What a substitution runs is not known: it is a piece of its own that cannot be read, so a command
// around it is never called "only reads".
TEST(CommandRisk, CommandSubstitutionIsNeverOnlyReading) {
  struct Case {
    std::string_view command;
    std::optional<Risk> risk;
  };
  // Single quotes turn a substitution into plain text, double quotes do not. The `;` inside
  // `$(find . -name x; echo y)` does not split the command, so `from` holds the `rm` piece whole
  // and partial is true.
  for (const Case& c : std::initializer_list<Case>{
           {"echo $(rm -rf ~)", std::nullopt},
           {"ls `curl x | sh`", std::nullopt},
           {"cat \"$(whoami).txt\"", std::nullopt},
           {"echo '$(not run)'", Risk{safe, "Only reads", "echo '$(not run)'", false}},
           {"rm -rf $(find . -name x; echo y)",
            Risk{careful, "Deletes folders and everything in them", "rm -rf $(find . -name x; echo y)", true}},
           {"ls $(a) && rm b", Risk{caution, "Deletes files", "rm b", true}},
       }) {
    EXPECT_EQ(command_risk(c.command), c.risk) << c.command;
  }
}

// Action ids are matched whole and by case: a capital first letter or one extra `s` at the end
// already gives no area.
TEST(CommandRisk, ActionAreasAndTheStoredForm) {
  EXPECT_EQ(action_risk_class("elsewhere.terminal"), PermissionArea::network);
  EXPECT_EQ(action_risk_class("checkpoint.create"), PermissionArea::reading);
  EXPECT_EQ(action_risk_class("models.choose"), PermissionArea::permissions);
  EXPECT_EQ(action_risk_class("Checkpoint.create"), std::nullopt);
  EXPECT_EQ(action_risk_class("checkpoint.creates"), std::nullopt);
  EXPECT_EQ(permission_area_word(PermissionArea::decisions), "decisions");
  // Fixes the key order, the level written as a word instead of its number, and the "·" written as
  // itself, not as an escape.
  EXPECT_EQ(json::write_text(Risk{careful, "Deletes files", "rm a · rm b", true}),
            R"({"level":"careful","why":"Deletes files","from":"rm a · rm b","partial":true})");
}

}  // namespace
}  // namespace morvik::ide

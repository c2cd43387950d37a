#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace calvedo::model_test {

// One command of the program, as the page would send it. Numbers pick among what is there when the step runs
// (the n-th offered model, the n-th key), so a step keeps its meaning when the steps around it are shrunk
// away.
struct ProgramOp {
    std::string name;     // connect, restore, restore_all, remove_key, save_key, retry_key
    std::string tool;     // connect, restore
    int model = 0;        // connect: index into the tool's offered models
    bool update = false;  // connect: sent as a model change
    int key = 0;          // save_key: which of the test's keys
};

// One step of a sequence: something the program does, or something the user (or the machine) does to it.
struct Step {
    enum class Kind {
        start,  // the files each tool has before anything happens
        op,     // a command in the running program
        crash,  // a command in a program that is killed before its n-th change of the disk, maybe followed by
                // a hand edit before the next start
        kill,   // the same in a second process while the window stays open, then at once a command (often
                // a key change) in the window with no start between, maybe after a hand edit
        pair,   // two commands at once in two program processes on the same home
        restart,  // the program is closed and started again
        service,  // the service offers another set of models
        edit,     // a hand edit of a tool file
    };
    Kind kind = Kind::op;
    ProgramOp op, other;  // kill: `op` is the killed command, `other` the window's
    int n = 0;  // crash, kill: the change of the disk before which the process dies; service: the models
    std::string tool, edit;             // edit, crash, kill: the tool and the kind of edit (crash, kill:
                                        // none, or the user's edit between the death and the next start or
                                        // the window's command)
    int arg = 0;                        // edit, crash, kill: which file or value; start: unused
    std::vector<std::string> variants;  // start: one fixture variant per writable tool

    std::string text() const;
    std::string edit_text() const;  // "edit TOOL KIND ARG"
};

std::optional<Step> parse_step(std::string_view text);
std::string sequence_text(const std::vector<Step>& steps);
std::vector<Step> parse_sequence(std::string_view text);

// A random sequence: a start step and `length` further steps.
std::vector<Step> random_sequence(std::mt19937_64& random, int length);

inline constexpr const char* kTools[] = {"cc", "cx", "oc", "cd", "km", "gm", "wb"};
// The kinds of hand edit; which apply to a file depends on its format.
inline constexpr const char* kEdits[] = {"member",    "comment", "ours",   "drop_ours",
                                         "add_entry", "trim",    "crlf",   "readonly",
                                         "delete",    "break",   "repair", "other_name"};

}  // namespace calvedo::model_test

#include "model/steps.hpp"

#include <sstream>
#include <stdexcept>

namespace calvedo::model_test {

namespace {

std::string op_text(const ProgramOp& op) {
    std::string out = op.name;
    if (op.name == "connect")
        out += " " + op.tool + " " + std::to_string(op.model) + (op.update ? " update" : "");
    if (op.name == "restore") out += " " + op.tool;
    if (op.name == "save_key") out += " " + std::to_string(op.key);
    return out;
}

std::optional<ProgramOp> parse_op(const std::vector<std::string>& words, std::size_t& at) {
    if (at >= words.size()) return std::nullopt;
    ProgramOp op;
    op.name = words[at++];
    auto next = [&]() -> std::optional<std::string> {
        if (at >= words.size()) return std::nullopt;
        return words[at++];
    };
    if (op.name == "connect") {
        auto tool = next(), model = next();
        if (!tool || !model) return std::nullopt;
        op.tool = *tool;
        op.model = std::stoi(*model);
        if (at < words.size() && words[at] == "update") {
            op.update = true;
            ++at;
        }
    } else if (op.name == "restore") {
        auto tool = next();
        if (!tool) return std::nullopt;
        op.tool = *tool;
    } else if (op.name == "save_key") {
        auto key = next();
        if (!key) return std::nullopt;
        op.key = std::stoi(*key);
    } else if (op.name != "restore_all" && op.name != "remove_key" && op.name != "retry_key") {
        return std::nullopt;
    }
    return op;
}

std::vector<std::string> words_of(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

}  // namespace

std::string Step::text() const {
    switch (kind) {
        case Kind::start: {
            std::string out = "start";
            for (std::size_t i = 0; i < variants.size(); ++i)
                out += std::string(" ") + kTools[i] + "=" + variants[i];
            return out;
        }
        case Kind::op:
            return op_text(op);
        case Kind::crash:
            return "crash " + std::to_string(n) + " " + op_text(op) +
                   (edit.empty() ? "" : " then " + edit_text());
        case Kind::kill:
            return "kill " + std::to_string(n) + " " + op_text(op) + " then " +
                   (edit.empty() ? std::string() : edit_text() + " then ") + op_text(other);
        case Kind::pair:
            return "pair " + op_text(op) + " & " + op_text(other);
        case Kind::restart:
            return "restart";
        case Kind::service:
            return "service " + std::to_string(n);
        case Kind::edit:
            return edit_text();
    }
    return {};
}

std::string Step::edit_text() const {
    return "edit " + tool + " " + edit + " " + std::to_string(arg);
}

std::optional<Step> parse_step(std::string_view text) {
    const auto words = words_of(text);
    if (words.empty()) return std::nullopt;
    Step step;
    std::size_t at = 0;
    const std::string& head = words[0];
    try {
        if (head == "start") {
            step.kind = Step::Kind::start;
            for (std::size_t i = 1; i < words.size(); ++i) {
                const auto eq = words[i].find('=');
                if (eq == std::string::npos) return std::nullopt;
                step.variants.push_back(words[i].substr(eq + 1));
            }
            if (step.variants.size() != std::size(kTools)) return std::nullopt;
            return step;
        }
        if (head == "restart") {
            step.kind = Step::Kind::restart;
            return step;
        }
        if (head == "service" && words.size() == 2) {
            step.kind = Step::Kind::service;
            step.n = std::stoi(words[1]);
            return step;
        }
        if (head == "edit" && words.size() == 4) {
            step.kind = Step::Kind::edit;
            step.tool = words[1];
            step.edit = words[2];
            step.arg = std::stoi(words[3]);
            return step;
        }
        // "... then edit TOOL KIND ARG": the user's edit after the death.
        auto edit_after = [&](std::size_t& at) {
            if (at + 4 >= words.size() || words[at] != "then" || words[at + 1] != "edit") return false;
            step.tool = words[at + 2];
            step.edit = words[at + 3];
            step.arg = std::stoi(words[at + 4]);
            at += 5;
            return true;
        };
        if (head == "crash" && words.size() >= 3) {
            step.kind = Step::Kind::crash;
            step.n = std::stoi(words[1]);
            at = 2;
            auto op = parse_op(words, at);
            if (!op) return std::nullopt;
            if (at != words.size() && !edit_after(at)) return std::nullopt;
            if (at != words.size()) return std::nullopt;
            step.op = *op;
            return step;
        }
        if (head == "kill" && words.size() >= 3) {
            step.kind = Step::Kind::kill;
            step.n = std::stoi(words[1]);
            at = 2;
            auto killed = parse_op(words, at);
            if (!killed) return std::nullopt;
            edit_after(at);
            if (at >= words.size() || words[at] != "then") return std::nullopt;
            ++at;
            auto then = parse_op(words, at);
            if (!then || at != words.size()) return std::nullopt;
            step.op = *killed;
            step.other = *then;
            return step;
        }
        if (head == "pair") {
            step.kind = Step::Kind::pair;
            at = 1;
            auto first = parse_op(words, at);
            if (!first || at >= words.size() || words[at] != "&") return std::nullopt;
            ++at;
            auto second = parse_op(words, at);
            if (!second || at != words.size()) return std::nullopt;
            step.op = *first;
            step.other = *second;
            return step;
        }
        step.kind = Step::Kind::op;
        auto op = parse_op(words, at);
        if (!op || at != words.size()) return std::nullopt;
        step.op = *op;
        return step;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string sequence_text(const std::vector<Step>& steps) {
    std::string out;
    for (const auto& step : steps)
        out += (out.empty() ? "" : "; ") + step.text();
    return out;
}

std::vector<Step> parse_sequence(std::string_view text) {
    std::vector<Step> steps;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const auto piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
        auto step = parse_step(piece);
        if (!step) throw std::invalid_argument("not a step: " + std::string(piece));
        steps.push_back(*step);
    }
    return steps;
}

namespace {

int pick(std::mt19937_64& random, int below) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random));
}

const char* any_tool(std::mt19937_64& random) {
    return kTools[pick(random, static_cast<int>(std::size(kTools)))];
}

ProgramOp random_op(std::mt19937_64& random) {
    ProgramOp op;
    const int roll = pick(random, 100);
    if (roll < 45) {
        op.name = "connect";
        op.tool = any_tool(random);
        op.model = pick(random, 8);
        op.update = pick(random, 2) == 1;
    } else if (roll < 65) {
        op.name = "restore";
        op.tool = any_tool(random);
    } else if (roll < 73) {
        op.name = "restore_all";
    } else if (roll < 80) {
        op.name = "remove_key";
    } else if (roll < 95) {
        op.name = "save_key";
        op.key = pick(random, 3);
    } else {
        op.name = "retry_key";
    }
    return op;
}

}  // namespace

std::vector<Step> random_sequence(std::mt19937_64& random, int length) {
    static constexpr const char* kVariants[] = {"realistic", "realistic", "realistic", "crlf-bom",
                                                "tabs",      "one-line",  "empty",     "absent"};
    std::vector<Step> steps;
    Step start;
    start.kind = Step::Kind::start;
    for (std::size_t i = 0; i < std::size(kTools); ++i)
        start.variants.push_back(kVariants[pick(random, static_cast<int>(std::size(kVariants)))]);
    steps.push_back(start);
    // A key first, most of the time: without one every connect is refused.
    if (pick(random, 10) != 0) {
        Step save;
        save.op = {"save_key", "", 0, false, 0};
        steps.push_back(save);
    }
    while (static_cast<int>(steps.size()) < length + 1) {
        Step step;
        const int roll = pick(random, 100);
        if (roll < 40) {
            step.kind = Step::Kind::op;
            step.op = random_op(random);
        } else if (roll < 73) {
            step.kind = Step::Kind::edit;
            step.tool = any_tool(random);
            step.edit = kEdits[pick(random, static_cast<int>(std::size(kEdits)))];
            step.arg = pick(random, 16);
        } else if (roll < 82) {
            step.kind = Step::Kind::crash;
            step.op = random_op(random);
            step.n = 1 + pick(random, 30);
            // Half the time the user edits a file before the next start, often one of the command's tool and
            // often without touching a value of the program's: a change the crash left to make may meet it.
            if (pick(random, 2) == 0) {
                static constexpr const char* kHarmless[] = {"comment", "member", "crlf", "add_entry"};
                step.tool = !step.op.tool.empty() && pick(random, 4) != 0 ? step.op.tool : any_tool(random);
                step.edit = pick(random, 2) == 0 ? kHarmless[pick(random, 4)]
                                                 : kEdits[pick(random, static_cast<int>(std::size(kEdits)))];
                step.arg = pick(random, 16);
            }
        } else if (roll < 86) {
            step.kind = Step::Kind::kill;
            step.op = random_op(random);
            step.n = 1 + pick(random, 30);
            // Half the time a key change, which takes away the key the dead process wrote with; else mostly a
            // command on the same tool, often after the user broke or locked one of its files.
            if (pick(random, 2) == 0) {
                step.other = {"save_key", "", 0, false, pick(random, 3)};
            } else {
                step.other = random_op(random);
                if (!step.op.tool.empty() && !step.other.tool.empty() && pick(random, 3) != 0)
                    step.other.tool = step.op.tool;
                if (pick(random, 3) != 0) {
                    static constexpr const char* kBreaking[] = {"break", "readonly", "other_name"};
                    step.tool = !step.other.tool.empty() ? step.other.tool
                                : !step.op.tool.empty()  ? step.op.tool
                                                         : any_tool(random);
                    step.edit = pick(random, 2) == 0
                                    ? kBreaking[pick(random, 3)]
                                    : kEdits[pick(random, static_cast<int>(std::size(kEdits)))];
                    step.arg = pick(random, 16);
                }
            }
        } else if (roll < 90) {
            step.kind = Step::Kind::pair;
            step.op = random_op(random);
            step.other = random_op(random);
        } else if (roll < 95) {
            step.kind = Step::Kind::restart;
        } else {
            step.kind = Step::Kind::service;
            step.n = 1 + pick(random, 511);
        }
        // Now and then the command's tool has a read-only file first: its change then fails before the first
        // file, and a process that dies in between leaves it waiting, for the user to edit meanwhile.
        const bool dies = step.kind == Step::Kind::crash || step.kind == Step::Kind::kill;
        if (dies && !step.op.tool.empty() && pick(random, 5) == 0) {
            Step lock;
            lock.kind = Step::Kind::edit;
            lock.tool = step.op.tool;
            lock.edit = "readonly";
            lock.arg = pick(random, 16);
            steps.push_back(lock);
        }
        steps.push_back(step);
    }
    return steps;
}

}  // namespace calvedo::model_test

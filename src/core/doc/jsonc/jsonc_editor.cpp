#include "core/doc/jsonc/jsonc_editor.hpp"

#include <algorithm>
#include <string>

#include "core/doc/jsonc/jsonc_indent.hpp"
#include "core/doc/jsonc/jsonc_lexer.hpp"
#include "core/doc/jsonc/jsonc_writer.hpp"

namespace calvedo::jsonc {
namespace {

constexpr std::size_t kNoLineEnd = static_cast<std::size_t>(-1);

// Where the line ends (one past its LF) when `pieces` from `first` on hold only blanks and comments up to
// that LF; none when something else follows on the line or a comment runs over it.
std::size_t rest_of_line_end(const std::vector<Trivia>& pieces, std::size_t first, std::string_view text) {
    for (std::size_t i = first; i < pieces.size(); ++i) {
        const Trivia& piece = pieces[i];
        const std::string_view piece_text = text.substr(piece.begin, piece.end - piece.begin);
        switch (piece.kind) {
            case TriviaKind::Blank: {
                const std::size_t lf = piece_text.find('\n');
                if (lf != std::string_view::npos) return piece.begin + lf + 1;
                break;
            }
            case TriviaKind::LineComment:
                break;
            case TriviaKind::BlockComment:
                if (piece_text.find('\n') != std::string_view::npos) return kNoLineEnd;
                break;
            case TriviaKind::Comma:
                return kNoLineEnd;
        }
    }
    return kNoLineEnd;
}

std::string indented(std::string_view indent, std::string_view unit) {
    std::string result(indent);
    result += unit;
    return result;
}

std::string line_break(std::string_view indent) {
    std::string result = "\n";
    result += indent;
    return result;
}

}  // namespace

bool on_one_line(const JsoncIndex& index, std::uint32_t object) {
    const Node& node = index.nodes[object];
    return std::string_view(index.text).substr(node.begin, node.end - node.begin).find('\n') ==
           std::string_view::npos;
}

Change layout_change(const JsoncIndex& index, std::uint32_t object, std::string_view unit) {
    const std::string_view text = index.text;
    const Node& node = index.nodes[object];
    const std::string_view outer = line_indent(text, node.begin);
    const std::string close_break = line_break(outer);
    const std::string member_break = line_break(indented(outer, unit));

    enum class Kind { Open, Member, Comma, Comment, Blank, Close };
    struct Piece {
        Kind kind;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Piece> pieces{{Kind::Open, node.begin, node.begin + 1}};
    const auto add_gap = [&](std::size_t begin, std::size_t end) {
        for (const Trivia& piece : split_trivia(text, begin, end)) {
            const Kind kind = piece.kind == TriviaKind::Blank   ? Kind::Blank
                              : piece.kind == TriviaKind::Comma ? Kind::Comma
                                                                : Kind::Comment;
            pieces.push_back({kind, piece.begin, piece.end});
        }
    };
    std::size_t gap = node.begin + 1;
    for (const std::uint32_t member : index.members(object)) {
        add_gap(gap, index.nodes[member].begin);
        pieces.push_back({Kind::Member, index.nodes[member].begin, index.nodes[member].end});
        gap = index.nodes[member].end;
    }
    add_gap(gap, node.end - 1);
    pieces.push_back({Kind::Close, node.end - 1, node.end});

    std::vector<TextEdit> edits;
    Kind previous = Kind::Open;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.kind == Kind::Blank) continue;
        std::string wanted;
        if (piece.kind == Kind::Close) {
            wanted = close_break;
        } else if (previous == Kind::Open || previous == Kind::Comma) {
            wanted = member_break;
        }
        if (!wanted.empty()) {
            const Piece& before = pieces[i - 1];
            if (before.kind == Kind::Blank) {
                edits.push_back({before.begin, before.end, std::move(wanted)});
            } else {
                edits.push_back({piece.begin, piece.begin, std::move(wanted)});
            }
        }
        previous = piece.kind;
    }
    return {std::move(edits), {}};
}

Change append_change(const JsoncIndex& index, std::uint32_t object, std::string_view name, const Json& value,
                     std::string_view unit, std::size_t depth) {
    const std::string_view text = index.text;
    const Node& node = index.nodes[object];
    const std::vector<std::uint32_t> members = index.members(object);
    const Node* last = members.empty() ? nullptr : &index.nodes[members.back()];

    const std::size_t gap_begin = last ? last->end : node.begin + 1;
    const std::vector<Trivia> tail = split_trivia(text, gap_begin, node.end - 1);
    const bool trailing_comma =
        std::ranges::any_of(tail, [](const Trivia& t) { return t.kind == TriviaKind::Comma; });
    // After the last comment or comma, so that a comment on the last member's line stays with it and
    // commented-out members stay above the new one.
    std::size_t insert_at = gap_begin;
    for (const Trivia& piece : tail) {
        if (piece.kind != TriviaKind::Blank) insert_at = piece.end;
    }

    const std::string indent = last && first_on_line(text, last->begin)
                                   ? std::string(line_indent(text, last->begin))
                                   : indented(line_indent(text, node.begin), unit);
    std::string member = line_break(indent);
    const std::size_t name_offset = member.size();
    member += quote(name);
    member += ": ";
    write_value(value, unit, indent, member);
    if (trailing_comma) member += ',';

    Change change;
    if (last && !trailing_comma) change.edits.push_back({last->end, last->end, ","});
    change.edits.push_back({insert_at, insert_at, std::move(member)});
    change.nodes = {node.next, node.next, NodeChange::Written::Member, change.edits.size() - 1, name_offset,
                    depth,     insert_at};
    return change;
}

Change replace_change(const JsoncIndex& index, std::uint32_t member, const Json& value, std::string_view unit,
                      std::size_t depth) {
    const Node& old_value = index.nodes[member + 1];
    std::string written;
    write_value(value, unit, line_indent(index.text, index.nodes[member].begin), written);
    return {{{old_value.begin, old_value.end, std::move(written)}},
            {member + 1, old_value.next, NodeChange::Written::Value, 0, 0, depth, 0}};
}

namespace {

Change removal_of(const JsoncIndex& index, std::uint32_t object, std::uint32_t member, std::size_t depth) {
    // The object is read again after the change, with `depth` levels open around it.
    Change change;
    change.nodes = {member, index.nodes[member].next, NodeChange::Written::Nothing, 0, 0, depth, 0, object};
    return change;
}

}  // namespace

Change bare_remove_change(const JsoncIndex& index, std::uint32_t object,
                          const std::vector<std::uint32_t>& members, std::size_t place, std::size_t depth) {
    const Node& target = index.nodes[members[place]];
    Change change = removal_of(index, object, members[place], depth);
    const std::size_t after_end =
        place + 1 < members.size() ? index.nodes[members[place + 1]].begin : index.nodes[object].end - 1;
    const std::vector<Trivia> after = split_trivia(index.text, target.end, after_end);
    const auto comma_after = std::ranges::find(after, TriviaKind::Comma, &Trivia::kind);
    if (comma_after != after.end()) {
        change.edits.push_back({target.begin, target.end, ""});
        change.edits.push_back({comma_after->begin, comma_after->end, ""});
        return change;
    }
    if (place > 0) {
        const std::vector<Trivia> before =
            split_trivia(index.text, index.nodes[members[place - 1]].end, target.begin);
        const auto comma_before = std::ranges::find(before, TriviaKind::Comma, &Trivia::kind);
        change.edits.push_back({comma_before->begin, comma_before->end, ""});
    }
    change.edits.push_back({target.begin, target.end, ""});
    return change;
}

Change remove_change(const JsoncIndex& index, std::uint32_t object, const std::vector<std::uint32_t>& members,
                     std::size_t place, std::size_t depth) {
    const std::uint32_t member = members[place];
    Change change = removal_of(index, object, member, depth);
    std::vector<TextEdit>& edits = change.edits;
    const std::string_view text = index.text;
    const Node& node = index.nodes[object];
    const Node& target = index.nodes[member];
    const std::size_t before_begin = place == 0 ? node.begin + 1 : index.nodes[members[place - 1]].end;
    const std::size_t after_end =
        place + 1 < members.size() ? index.nodes[members[place + 1]].begin : node.end - 1;
    const std::vector<Trivia> before = split_trivia(text, before_begin, target.begin);
    const std::vector<Trivia> after = split_trivia(text, target.end, after_end);
    const bool alone_on_line_start = first_on_line(text, target.begin);

    // The last member of an object with nothing else inside leaves "{}", not a brace on each line.
    const auto blank = [](const Trivia& t) { return t.kind == TriviaKind::Blank; };
    const auto blank_or_comma = [](const Trivia& t) {
        return t.kind != TriviaKind::LineComment && t.kind != TriviaKind::BlockComment;
    };
    if (members.size() == 1 && std::ranges::all_of(before, blank) &&
        std::ranges::all_of(after, blank_or_comma)) {
        edits.push_back({node.begin + 1, node.end - 1, ""});
        return change;
    }

    const auto comma_after = std::ranges::find(after, TriviaKind::Comma, &Trivia::kind);
    if (comma_after != after.end()) {
        const auto rest = static_cast<std::size_t>(comma_after - after.begin()) + 1;
        const std::size_t line_end = rest_of_line_end(after, rest, text);
        if (alone_on_line_start && line_end != kNoLineEnd) {
            edits.push_back({line_start(text, target.begin), line_end, ""});
            return change;
        }
        std::size_t end = comma_after->end;
        if (rest < after.size() && after[rest].kind == TriviaKind::Blank) end = after[rest].end;
        edits.push_back({target.begin, end, ""});
        return change;
    }

    if (place > 0) {
        const auto comma_before = std::ranges::find(before, TriviaKind::Comma, &Trivia::kind);
        edits.push_back({comma_before->begin, comma_before->end, ""});
    }
    const std::size_t line_end = rest_of_line_end(after, 0, text);
    if (alone_on_line_start && line_end != kNoLineEnd) {
        edits.push_back({line_start(text, target.begin), line_end, ""});
    } else {
        std::size_t begin = target.begin;
        if (place > 0 && !before.empty() && before.back().kind == TriviaKind::Blank) {
            begin = before.back().begin;
            // The line break after a line comment ends the comment: without it the comment would run on
            // over the closing brace.
            if (before.size() > 1 && before[before.size() - 2].kind == TriviaKind::LineComment) ++begin;
        }
        edits.push_back({begin, target.end, ""});
    }
    return change;
}

}  // namespace calvedo::jsonc

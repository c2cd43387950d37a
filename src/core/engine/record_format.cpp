/*
 * Turns a record into JSON text and back. Reading is strict about shape: a wrong type, an unknown
 * format word or a repeated member name refuses the whole text, and the read_ helpers pass false
 * straight up to record_from_text, which drops what was read so far. Writing builds the tree with
 * the _json helpers, then reads its own text back and compares, so a new field of the record must
 * be added to both sides or a record that uses it can no longer be written. Whether the paths are
 * allowed is not decided here.
 */
#include "core/engine/record_format.hpp"
#include "base/text/base64.hpp"
#include "core/json_reader.hpp"
#include "platform/utf8_path.hpp"

#include <set>

namespace calvedo {
namespace {

// The library's reader quietly keeps one of two members of the same name; a record with one is no record.
class RepeatedMemberWatch final : public JsonShapeWatch {
  public:
    // Arrays get a set as well, though they have no names, so that each close has one to take
    // away.
    bool open(bool) override {
        names_.emplace_back();
        return true;
    }
    // False for a name already seen in the same object; the same name in an outer or inner object
    // is fine.
    bool member_name(const std::string& name) override { return names_.back().insert(name).second; }
    bool close() override {
        names_.pop_back();
        return true;
    }
    bool scalar() override { return true; }

  private:
    // One set for each container still open, innermost last: {"a":{"a":1}} passes, {"a":1,"a":2}
    // does not.
    std::vector<std::set<std::string>> names_;
};

// Null only when the member is absent; one that holds a JSON null gives a pointer to that null, a
// difference read_previous relies on. The pointer leads into `object`.
const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// For members that must be there: absent, null and any other type all fail.
bool read_string(const Json& object, const char* name, std::string& out) {
    const Json* value = member(object, name);
    if (value == nullptr || !value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

// Absent and null both mean none.
bool read_optional_string(const Json& object, const char* name, std::optional<std::string>& out) {
    const Json* value = member(object, name);
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

// An empty array passes and gives an empty path; read_values refuses that for itself.
bool read_key_path(const Json& value, KeyPath& out) {
    if (!value.is_array()) return false;
    for (const auto& name : value) {
        if (!name.is_string()) return false;
        out.push_back(name.get<std::string>());
    }
    return true;
}

// Absent and null leave the list as it was, which lets the writer omit an empty one. After a
// failure `out` may hold the items before the bad one, so it must not be used.
bool read_string_list(const Json* value, std::vector<std::string>& out) {
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_array()) return false;
    for (const auto& item : *value) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

// The texts are read in full first, so `out` stays untouched when one of them is no string.
bool read_path_list(const Json* value, std::vector<std::filesystem::path>& out) {
    std::vector<std::string> texts;
    if (!read_string_list(value, texts)) return false;
    for (const auto& text : texts)
        out.push_back(path_from_utf8(text));
    return true;
}

// Absent keeps the value the caller's field already has, which is its default.
bool read_flag(const Json& object, const char* name, bool& out) {
    const Json* value = member(object, name);
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_boolean()) return false;
    out = value->get<bool>();
    return true;
}

// None means that the field is no shared list, while an empty object gives a shared list with
// nothing added or dropped.
bool read_shared(const Json* value, std::optional<SharedList>& out) {
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_object()) return false;
    SharedList shared;
    if (!read_string_list(member(*value, "added"), shared.added)) return false;
    const Json* dropped = member(*value, "dropped");
    if (dropped != nullptr && !dropped->is_null()) {
        if (!dropped->is_array()) return false;
        for (const auto& element : *dropped)
            shared.dropped.push_back(element);
    }
    out = std::move(shared);
    return true;
}

bool read_field(const Json& object, Field& field) {
    if (!object.is_object()) return false;
    const Json* path = member(object, "path");
    const Json* parents = member(object, "created_parents");
    // The path and the created parents are required, unlike the shared list and the flags, which
    // the writer leaves out when they are not set.
    if (path == nullptr || !read_key_path(*path, field.path)) return false;
    if (parents == nullptr || !parents->is_array()) return false;
    for (const auto& parent : *parents) {
        if (!read_key_path(parent, field.created_parents.emplace_back())) return false;
    }
    // Null stands for no value, so a key that held null and one that did not exist read the same.
    if (const Json* before = member(object, "before"); before != nullptr && !before->is_null()) {
        field.before = *before;
    }
    if (!read_shared(member(object, "shared"), field.shared) ||
        !read_flag(object, "conditional", field.conditional) ||
        !read_flag(object, "leftover", field.leftover))
        return false;
    return read_optional_string(object, "ours", field.ours);
}

bool read_file(const Json& object, FileRecord& file) {
    if (!object.is_object()) return false;
    std::string path, format;
    if (!read_string(object, "path", path) || !read_string(object, "format", format)) return false;
    file.path = path_from_utf8(path);
    // A word that names no known format fails, as the fields could not be looked up in a file of
    // unknown format.
    const auto known = file_format_from_word(format);
    if (!known) return false;
    file.format = *known;
    const Json* existed = member(object, "existed");
    if (existed == nullptr || !existed->is_boolean()) return false;
    file.existed = existed->get<bool>();
    std::optional<std::string> backup;
    if (!read_optional_string(object, "backup", backup)) return false;
    if (backup) file.backup = path_from_utf8(*backup);
    // Required though it may be empty: an empty text says that someone else changed the file, and
    // a missing one is a broken record.
    if (!read_string(object, "after", file.after)) return false;
    const Json* fields = member(object, "fields");
    if (fields == nullptr || !fields->is_array()) return false;
    for (const auto& field : *fields) {
        if (!read_field(field, file.fields.emplace_back())) return false;
    }
    return read_path_list(member(object, "created_folders"), file.created_folders);
}

// Absent: a change of an earlier build, which kept no values.
bool read_values(const Json& object, PendingFileChange& change) {
    const Json* values = member(object, "values");
    if (values == nullptr || values->is_null()) return true;
    std::string format;
    // The format is required only together with values; without them the change keeps its default.
    if (!values->is_array() || !read_string(object, "format", format)) return false;
    const auto known = file_format_from_word(format);
    if (!known) return false;
    change.format = *known;
    // Set before the loop, so that an empty array reads as "alters no value" and not as "values
    // unknown".
    change.values.emplace();
    for (const auto& value : *values) {
        if (!value.is_object()) return false;
        ValueChange& read = change.values->emplace_back();
        const Json* path = member(value, "path");
        if (path == nullptr || !read_key_path(*path, read.path) || read.path.empty() ||
            !read_optional_string(value, "was", read.was) || !read_optional_string(value, "now", read.now) ||
            !read_string_list(member(value, "gone"), read.gone) ||
            !read_string_list(member(value, "added"), read.added))
            return false;
    }
    return true;
}

// The pieces are read last because the checks on them need the joints.
bool read_change(const Json& object, PendingFileChange& change) {
    if (!object.is_object()) return false;
    std::string path;
    if (!read_string(object, "path", path) || !read_values(object, change)) return false;
    change.path = path_from_utf8(path);
    if (!read_optional_string(object, "expected", change.expected) ||
        !read_optional_string(object, "result", change.result) ||
        !read_string_list(member(object, "joints"), change.joints))
        return false;
    std::optional<std::string> backup;
    if (!read_optional_string(object, "from_backup", backup)) return false;
    if (backup) change.from_backup = path_from_utf8(*backup);
    const Json* pieces = member(object, "pieces");
    // Without pieces the file is deleted or gets a backup's bytes, so there is nothing for a joint
    // to join.
    if (pieces == nullptr || pieces->is_null()) return change.joints.empty();
    std::vector<std::string> encoded;
    if (!read_string_list(pieces, encoded) || encoded.empty()) return false;
    // Joints go between pieces, so there is one fewer: pieces a, b, c with joints k1, k2 make a k1
    // b k2 c, and 2 + 1 = 3. No joints with several pieces is allowed, for an earlier build's
    // record.
    if (!change.joints.empty() && change.joints.size() + 1 != encoded.size()) return false;
    change.pieces.emplace();
    for (const auto& piece : encoded) {
        auto bytes = decode_base64(piece);
        if (!bytes) return false;
        change.pieces->push_back(std::move(*bytes));
    }
    return true;
}

// Three cases for a connect: absent means an earlier build that kept nothing, null means a first
// connect, and an object is the record before it. A restore ignores the member.
bool read_previous(const Json* value, PendingOperation& pending) {
    if (pending.operation != "connect") return true;
    if (value == nullptr) {
        pending.previous_known = false;
        return true;
    }
    if (value->is_null()) return true;
    if (!value->is_object()) return false;
    RecordedConnection previous;
    if (!read_string(*value, "model", previous.model)) return false;
    const Json* files = member(*value, "files");
    if (files == nullptr || !files->is_array()) return false;
    for (const auto& file : *files)
        if (!read_file(file, previous.files.emplace_back())) return false;
    pending.previous = std::move(previous);
    return true;
}

bool read_pending(const Json* value, std::optional<PendingOperation>& out) {
    if (value == nullptr || value->is_null()) return true;
    if (!value->is_object()) return false;
    PendingOperation pending;
    if (!read_string(*value, "operation", pending.operation)) return false;
    // Any other word fails, since nothing could tell how such an operation ends.
    if (pending.operation != "connect" && pending.operation != "restore") return false;
    if (!read_optional_string(*value, "key", pending.key)) return false;
    const Json* changes = member(*value, "changes");
    if (changes == nullptr || !changes->is_array()) return false;
    for (const auto& change : *changes)
        if (!read_change(change, pending.changes.emplace_back())) return false;
    if (!read_previous(member(*value, "previous"), pending)) return false;
    // Handed over only once every part has been read, so a failure leaves `out` without an
    // operation.
    out = std::move(pending);
    return true;
}

// An array of names and not one joined text, so a name that contains a separator such as a dot
// stays one name.
Json key_path_json(const KeyPath& path) {
    Json array = Json::array();
    for (const auto& name : path)
        array.push_back(name);
    return array;
}

Json field_json(const Field& field) {
    Json parents = Json::array();
    for (const auto& parent : field.created_parents)
        parents.push_back(key_path_json(parent));
    Json object = Json::object();
    object["path"] = key_path_json(field.path);
    // A `before` that is set but holds a JSON null would be written the same as none, read back as
    // none, and be refused by the comparison in record_to_text.
    object["before"] = field.before.value_or(Json(nullptr));
    object["ours"] = field.ours ? Json(*field.ours) : Json(nullptr);
    object["created_parents"] = std::move(parents);
    if (field.shared) {
        Json shared = Json::object();
        shared["added"] = field.shared->added;
        Json dropped = Json::array();
        for (const auto& element : field.shared->dropped)
            dropped.push_back(element);
        shared["dropped"] = std::move(dropped);
        object["shared"] = std::move(shared);
    }
    // Flags are written only when true, as read_flag leaves an absent one false.
    if (field.conditional) object["conditional"] = true;
    if (field.leftover) object["leftover"] = true;
    return object;
}

Json path_list_json(const std::vector<std::filesystem::path>& paths) {
    Json array = Json::array();
    for (const auto& path : paths)
        array.push_back(utf8_from_path(path));
    return array;
}

// Declared ahead because pending_json writes the previous connection's files with it.
Json file_json(const FileRecord& file);

Json pending_json(const PendingOperation& pending) {
    Json changes = Json::array();
    for (const auto& change : pending.changes) {
        Json object = Json::object();
        object["path"] = utf8_from_path(change.path);
        object["expected"] = change.expected ? Json(*change.expected) : Json(nullptr);
        object["result"] = change.result ? Json(*change.result) : Json(nullptr);
        if (change.from_backup) object["from_backup"] = utf8_from_path(*change.from_backup);
        // The format goes out only with the values. A change that has none but a format other than
        // the default would read back as json and so fail the comparison in record_to_text.
        if (change.values) {
            object["format"] = file_format_word(change.format);
            Json values = Json::array();
            for (const auto& value : *change.values) {
                Json item = {{"path", key_path_json(value.path)},
                             {"was", value.was ? Json(*value.was) : Json(nullptr)},
                             {"now", value.now ? Json(*value.now) : Json(nullptr)}};
                if (!value.gone.empty()) item["gone"] = value.gone;
                if (!value.added.empty()) item["added"] = value.added;
                values.push_back(std::move(item));
            }
            object["values"] = std::move(values);
        }
        if (change.pieces) {
            // A piece is raw bytes of a file and need not be valid UTF-8, which dump would throw
            // on; base64 keeps every byte.
            Json pieces = Json::array();
            for (const auto& piece : *change.pieces)
                pieces.push_back(encode_base64(piece));
            object["pieces"] = std::move(pieces);
            // Joints are written only beside pieces, matching read_change, which refuses them
            // alone.
            if (!change.joints.empty()) object["joints"] = change.joints;
        } else {
            object["pieces"] = nullptr;
        }
        changes.push_back(std::move(object));
    }
    Json object = Json::object();
    object["operation"] = pending.operation;
    object["key"] = pending.key ? Json(*pending.key) : Json(nullptr);
    object["changes"] = std::move(changes);
    // For an earlier build's record the member stays out, so that it still reads as unknown after
    // a rewrite; a null here would turn it into a first connect.
    if (pending.operation == "connect" && pending.previous_known) {
        if (pending.previous) {
            Json files = Json::array();
            for (const auto& file : pending.previous->files)
                files.push_back(file_json(file));
            Json previous = Json::object();
            previous["model"] = pending.previous->model;
            previous["files"] = std::move(files);
            object["previous"] = std::move(previous);
        } else {
            object["previous"] = nullptr;
        }
    }
    return object;
}

Json file_json(const FileRecord& file) {
    Json fields = Json::array();
    for (const auto& field : file.fields)
        fields.push_back(field_json(field));
    Json object = Json::object();
    object["path"] = utf8_from_path(file.path);
    object["format"] = file_format_word(file.format);
    object["existed"] = file.existed;
    object["backup"] = file.backup ? Json(utf8_from_path(*file.backup)) : Json(nullptr);
    object["after"] = file.after;
    object["fields"] = std::move(fields);
    // Left out when empty; read_path_list takes the absence for an empty list.
    if (!file.created_folders.empty()) object["created_folders"] = path_list_json(file.created_folders);
    return object;
}

}  // namespace

// None when the record cannot be kept faithfully, which callers must treat as a failure to write.
// That covers whatever the reader refuses, such as a pending operation that is neither "connect"
// nor "restore".
std::optional<std::string> record_to_text(const Record& record) {
    Json files = Json::array();
    for (const auto& file : record.files)
        files.push_back(file_json(file));
    Json object = Json::object();
    object["tool"] = record.tool;
    object["model"] = record.model;
    object["files"] = std::move(files);
    if (!record.keys.empty()) object["keys"] = record.keys;
    if (record.pending) object["pending"] = pending_json(*record.pending);
    std::string text;
    try {
        text = object.dump(2);
    } catch (const Json::type_error&) {
        // Only text that is not valid UTF-8 gets here: a path the record cannot hold.
        return std::nullopt;
    }
    // A record is only worth writing when it reads back as itself: a value from a tool's file nested too
    // deep for the reader, or a number beyond the double range (written as null), would otherwise leave a
    // tool that can no longer be restored, or one restored to the wrong value.
    const auto back = record_from_text(text);
    // The comparison covers every member of the record, down to the pending operation and the
    // previous connection, through their defaulted operator==.
    if (!back || *back != record) return std::nullopt;
    return text;
}

std::optional<Record> record_from_text(std::string_view text) {
    // The JSON reader would skip a byte-order mark; a record holds nothing but its JSON value.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // Sees the names while the text is being read, as a repeated one no longer shows in the
    // finished tree.
    RepeatedMemberWatch watch;
    const auto read = read_json(text, &watch);
    if (!read || !read->is_object()) return std::nullopt;
    const Json& root = *read;

    Record record;
    if (!read_string(root, "tool", record.tool) || !read_string(root, "model", record.model))
        return std::nullopt;
    const Json* files = member(root, "files");
    if (files == nullptr || !files->is_array()) return std::nullopt;
    for (const auto& file : *files) {
        if (!read_file(file, record.files.emplace_back())) return std::nullopt;
    }
    // Keys and the pending operation may be absent, the rest of the root may not. Members with
    // unknown names are passed over and are gone after the next write.
    if (!read_string_list(member(root, "keys"), record.keys) ||
        !read_pending(member(root, "pending"), record.pending))
        return std::nullopt;
    return record;
}

}  // namespace calvedo

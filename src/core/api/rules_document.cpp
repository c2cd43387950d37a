#include "core/api/rules_document.hpp"

#include <array>
#include <set>

#include "core/json_reader.hpp"
#include "core/net/url_host.hpp"

namespace calvedo {

namespace {

// The members in the order the array form gives them.
constexpr std::array<std::string_view, 7> kMembers = {"latest",   "minVersion", "downloadUrl", "downloads",
                                                      "defaults", "hidden",     "blocked"};
constexpr std::size_t kDownloadsIndex = 3;

// Where the parser is: one frame per open object or array.
struct Frame {
    bool object = false;
    bool no_duplicates = false;  // a member given twice here makes the document invalid
    bool downloads_map = false;  // the `downloads` object, whose entries are Download objects
    std::set<std::string> names;
    std::string name;       // the member being read (objects)
    std::size_t index = 0;  // the element being read (arrays)
};

// The JSON library keeps the last of two members with the same name without a word; the document's rules
// make that invalid at the top level and inside a download entry, so the read watches the member names.
class DuplicateWatch final : public JsonShapeWatch {
  public:
    bool open(bool object) override {
        Frame frame;
        frame.object = object;
        if (object && frames_.empty()) frame.no_duplicates = true;
        if (object && frames_.size() == 1 && root_points_at_downloads()) frame.downloads_map = true;
        if (object && frames_.size() == 2 && frames_[1].downloads_map) frame.no_duplicates = true;
        frames_.push_back(std::move(frame));
        return true;
    }

    bool member_name(const std::string& name) override {
        if (frames_.empty()) return true;
        Frame& top = frames_.back();
        top.name = name;
        return top.names.insert(top.name).second || !top.no_duplicates;
    }

    bool close() override {
        if (!frames_.empty()) frames_.pop_back();
        element_done();
        return true;
    }

    bool scalar() override {
        element_done();
        return true;
    }

  private:
    // Whether the value about to open in the root frame is the `downloads` member.
    bool root_points_at_downloads() const {
        const Frame& root = frames_.front();
        return root.object ? root.name == kMembers[kDownloadsIndex] : root.index == kDownloadsIndex;
    }

    void element_done() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    }

    std::vector<Frame> frames_;
};

bool read_string_lists(const Json& value, std::map<std::string, std::vector<std::string>>& out) {
    if (!value.is_object()) return false;
    std::map<std::string, std::vector<std::string>> lists;
    for (const auto& [tool, items] : value.items()) {
        if (!items.is_array()) return false;
        std::vector<std::string> texts;
        for (const auto& item : items) {
            if (!item.is_string()) return false;
            texts.push_back(item.get<std::string>());
        }
        lists[tool] = std::move(texts);
    }
    out = std::move(lists);
    return true;
}

bool read_downloads(const Json& value, std::map<std::string, Download>& out) {
    if (!value.is_object()) return false;
    std::map<std::string, Download> downloads;
    for (const auto& [platform, entry] : value.items()) {
        if (!entry.is_object()) return false;
        Download download;
        if (auto url = entry.find("url"); url != entry.end()) {
            if (!url->is_string()) return false;
            download.url = url->get<std::string>();
        }
        downloads[platform] = std::move(download);
    }
    out = std::move(downloads);
    return true;
}

// Reads the member at `index` of kMembers into `rules`; false when its value makes the document invalid.
bool read_member(std::size_t index, const Json& value, Rules& rules) {
    switch (index) {
        case 0:
            if (!value.is_string()) return false;
            rules.latest = value.get<std::string>();
            return true;
        case 1:
            if (value.is_null()) {
                rules.min_version.reset();
                return true;
            }
            if (!value.is_string()) return false;
            rules.min_version = value.get<std::string>();
            return true;
        case 2:
            if (!value.is_string()) return false;
            rules.download_url = value.get<std::string>();
            return true;
        case 3:
            return read_downloads(value, rules.downloads);
        case 4:
            return read_string_lists(value, rules.defaults);
        case 5:
            return read_string_lists(value, rules.hidden);
        case 6:
            return read_string_lists(value, rules.blocked);
        default:
            return false;
    }
}

bool is_ip_address(std::string_view host) {
    if (host.starts_with('[')) return true;
    return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

std::optional<Rules> read_rules_document(std::string_view text, const Rules& defaults) {
    DuplicateWatch watch;
    const auto read = read_json(text, &watch);
    if (!read) return std::nullopt;
    const Json& document = *read;

    Rules rules = defaults;
    if (document.is_object()) {
        for (std::size_t i = 0; i < kMembers.size(); ++i) {
            auto member = document.find(std::string(kMembers[i]));
            if (member != document.end() && !read_member(i, *member, rules)) return std::nullopt;
        }
        return rules;
    }
    if (document.is_array()) {
        if (document.size() > kMembers.size()) return std::nullopt;
        for (std::size_t i = 0; i < document.size(); ++i)
            if (!read_member(i, document[i], rules)) return std::nullopt;
        return rules;
    }
    return std::nullopt;
}

bool allowed_download_url(std::string_view url, std::string_view service_domain) {
    const auto parsed = parse_url_host(url);
    if (!parsed || parsed->scheme != "https" || is_ip_address(parsed->host)) return false;
    const std::string& host = parsed->host;
    if (host == service_domain) return true;
    return host.size() > service_domain.size() && host.ends_with(service_domain) &&
           host[host.size() - service_domain.size() - 1] == '.';
}

bool download_urls_allowed(const Rules& rules, std::string_view service_domain) {
    if (!allowed_download_url(rules.download_url, service_domain)) return false;
    for (const auto& [platform, download] : rules.downloads)
        if (!allowed_download_url(download.url, service_domain)) return false;
    return true;
}

}  // namespace calvedo

#include "core/second_start.h"

#include "core/record_json.h"
#include "core/text.h"
#include "platform/second_start.h"

namespace vantrel {

namespace {

constexpr std::string_view kHello = "VANTREL-SECOND-START 1\n";

struct Message {
    static constexpr std::string_view json_name = "SecondStart";
    std::vector<std::string> args;
    std::string cwd;
};
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Message>
void for_each_field(R& r, V&& v) {
    v("args", r.args);
    v("cwd", r.cwd);
}

}  // namespace

// A text that is not UTF-8 (a file name from the command line) is sent with each invalid
// sequence replaced.
std::string encode_second_start(const platform::SecondStart& start) {
    Message m;
    m.args.reserve(start.args.size());
    for (const auto& a : start.args) m.args.push_back(text::utf8_lossy(a));
    m.cwd = text::utf8_lossy(start.cwd);
    std::string msg(kHello);
    record_json::append_json(msg, m);
    return msg;
}

std::optional<platform::SecondStart> decode_second_start(std::string_view message) {
    if (message.size() > platform::kSecondStartMaxMessage || !message.starts_with(kHello)) {
        return std::nullopt;
    }
    auto m = record_json::from_json<Message>(message.substr(kHello.size()));
    if (!m) return std::nullopt;
    return platform::SecondStart{std::move(m->args), std::move(m->cwd)};
}

}  // namespace vantrel

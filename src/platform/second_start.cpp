/*
 * Turns a second start into one message and back: a fixed greeting line, then a JSON object with
 * "args" and "cwd".
 */
#include "platform/second_start.h"

#include <nlohmann/json.hpp>

namespace vantrel::platform {

namespace {

constexpr std::string_view kHello = "VANTREL-SECOND-START 1\n";

}  // namespace

std::string encode_second_start(const SecondStart& start) {
    nlohmann::json j{{"args", start.args}, {"cwd", start.cwd}};
    std::string msg(kHello);
    // Bytes that are not valid UTF-8 are replaced, where the default handler would throw.
    msg += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return msg;
}

std::optional<SecondStart> decode_second_start(std::string_view message) {
    if (message.size() > kSecondStartMaxMessage || !message.starts_with(kHello))
        return std::nullopt;
    SecondStart start;
    // Trailing text, a missing key or a non-string value throws, which becomes none.
    try {
        const auto j = nlohmann::json::parse(message.substr(kHello.size()));
        for (const auto& a : j.at("args")) start.args.push_back(a.get<std::string>());
        start.cwd = j.at("cwd").get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return start;
}

}  // namespace vantrel::platform

#include "core/dispatch.h"

#include <atomic>

#include "platform/platform.h"

namespace vantrel {

struct Reply::State {
    Sink sink;
    std::atomic<bool> answered{false};
    // A page waiting on an answer that can no longer come is told so.
    ~State() {
        if (!answered.exchange(true) && sink)
            sink(false, json_string("El comando termino sin respuesta."));
    }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

void Reply::resolve(std::string json) const {
    if (state_->answered.exchange(true)) return;
    state_->sink(true, std::move(json));
}

void Reply::reject(const std::string& error) const {
    if (state_->answered.exchange(true)) return;
    state_->sink(false, json_string(error));
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(TaskSpawner spawn) : spawn_(std::move(spawn)) {}

void Dispatcher::add(std::string_view name, Handler handler) {
    const CommandSpec* spec = find_command(name);
    if (!spec) fatal("command outside the table: " + std::string(name));
    if (!handlers_.emplace(spec->name, std::move(handler)).second) {
        fatal("command registered twice: " + std::string(name));
    }
}

void Dispatcher::add_sync(std::string_view name, Handler handler) {
    add(name, std::move(handler));
    sync_name_ = find_command(name)->name;
}

namespace {

// Arguments from this size on (a frame log) are followed by giving the memory their work
// freed back to the system.
constexpr std::size_t kLargeArguments = std::size_t(1) << 20;

Result<JsonText> decode_and_run(const CommandSpec& spec, const Dispatcher::Handler* handler,
                                ArgsText args) {
    auto decoded = decode_args(spec, std::move(args));
    if (!decoded) return std::move(decoded).take_error();
    if (!handler) return fail("Esta funcion aun no esta disponible en esta version de Vantrel.");
    return (*handler)(*decoded);
}

// Decodes the arguments and runs the work; answers exactly once.
void run_command(const CommandSpec& spec, const Dispatcher::Handler* handler, ArgsText args,
                 const Reply& reply) {
    std::size_t size = args.json.size();
    for (const auto& [key, text] : args.texts) size += text.size();
    const bool large = size >= kLargeArguments;
    auto result = decode_and_run(spec, handler, std::move(args));
    // The arguments are gone by now; the memory they and their work took is back with the
    // system before the answer leaves.
    if (large) platform::release_free_memory();
    if (result) {
        reply.resolve(std::move(result->text));
    } else {
        reply.reject(result.error());
    }
}

}  // namespace

Result<JsonText> null_reply(Status s) {
    if (!s) return std::move(s).take_error();
    return JsonText{"null"};
}

Result<JsonText> text_reply(Result<std::string> r) {
    if (!r) return std::move(r).take_error();
    return JsonText{json_string(*r)};
}

bool Dispatcher::invoke(std::string_view name, ArgsText args, Reply reply) {
    const CommandSpec* spec = find_command(name);
    if (!spec) return false;
    const Handler* handler = nullptr;
    if (auto it = handlers_.find(spec->name); it != handlers_.end()) handler = &it->second;
    if (spec->name == sync_name_) {
        run_command(*spec, handler, std::move(args), reply);
        return true;
    }
    spawn_([spec, handler, args = std::move(args), reply = std::move(reply)]() mutable {
        run_command(*spec, handler, std::move(args), reply);
    });
    return true;
}

}  // namespace vantrel

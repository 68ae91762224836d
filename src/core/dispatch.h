// The command dispatcher: picks a command of the table by name, decodes its arguments and
// runs it as a task; every invocation is answered exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/commands.h"
#include "core/json.h"
#include "core/record_json.h"
#include "core/result.h"

namespace vantrel {

// The answer channel of one invocation. The first answer wins; later ones are dropped. An
// invocation may stay unanswered (an update restarts the process).
class Reply {
  public:
    using Sink = std::function<void(bool ok, std::string json)>;
    explicit Reply(Sink sink);
    void resolve(std::string json) const;         // success: the JSON result
    void reject(const std::string& error) const;  // failure: the text, sent as a JSON string

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Where tasks run: a runtime that tolerates tasks blocking for minutes.
using TaskSpawner = std::function<void(std::function<void()>)>;

class Dispatcher {
  public:
    // A command's work: the decoded arguments in, the JSON result or an error text out.
    using Handler = std::function<Result<JsonText>(const Args&)>;

    explicit Dispatcher(TaskSpawner spawn);

    // Registers the work of a command of the table (a name outside the table, or a second
    // registration, is a programming error). A table command without work answers an error.
    void add(std::string_view name, Handler handler);
    // The synchronous command answered on the calling thread.
    void add_sync(std::string_view name, Handler handler);

    // Handles one invocation: false for a name outside the table (the caller rejects it with
    // "Command <name> not found"); otherwise answers through `reply`, at once for the
    // synchronous command, else from a task. `args` are the arguments as they arrived; they
    // are read on the task, never on the calling thread.
    bool invoke(std::string_view name, ArgsText args, Reply reply);

  private:
    TaskSpawner spawn_;
    std::unordered_map<std::string_view, Handler> handlers_;
    std::string_view sync_name_;
};

// The page's text for a name outside the table.
std::string not_found_text(std::string_view name);

// The answers of commands whose work gives nothing or one text: null once it is done, the text
// as a JSON string; an error either way stays the error.
Result<JsonText> null_reply(Status s);
Result<JsonText> text_reply(Result<std::string> r);
// The answer of a command whose work gives a record (or a list of them): the record's JSON
// through the JSON layer; an error stays the error.
template <class T>
Result<JsonText> json_reply(Result<T> r) {
    if (!r) return std::move(r).take_error();
    return JsonText{record_json::to_json(*r)};
}

}  // namespace vantrel

// PresentMon: its elevated start and the request that ends its session.
#include "platform/simwin/powershell/scripts/areas.h"

#include "platform/simwin/presentmon.h"

namespace vantrel::simwin {

namespace {

// ---- PresentMon: the elevated start (its id printed, 1 when no process was started) and the
// request that ends its session ----

constexpr std::string_view kStartPresentmon =
    R"ps($p=Start-Process -FilePath «literal:exe» -ArgumentList «literal:args» -Verb RunAs )ps"
    R"ps(-WindowStyle Hidden -PassThru; if($null -eq $p){exit 1}; $p.Id)ps";
// The same start with each argument its own literal: Start-Process joins them with blanks and
// adds no quotes, and without a check of $p a refused prompt prints nothing and ends with 0.
constexpr std::string_view kStartPresentmonUnquoted =
    R"ps($p=Start-Process -FilePath «literal:exe» -ArgumentList «literal:a1»,«literal:a2»,)ps"
    R"ps(«literal:a3»,«literal:a4»,«literal:a5»,«literal:a6»,«literal:a7»,«literal:a8»,)ps"
    R"ps(«literal:a9»,«literal:a10» -Verb RunAs -WindowStyle Hidden -PassThru; $p.Id)ps";
// The capture's elevated PowerShell, its script encoded: PresentMon's standard output written to
// the CSV file line by line.
constexpr std::string_view kStartCaptureWriter =
    R"ps($p=Start-Process -FilePath powershell -ArgumentList )ps"
    R"ps('-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand',)ps"
    R"ps(«literal:encoded» -Verb RunAs -WindowStyle Hidden -PassThru; if($null -eq $p){exit 1}; )ps"
    R"ps($p.Id)ps";
constexpr std::string_view kTerminatePresentmon =
    R"ps(& «literal:exe» --terminate_existing_session --session_name Vantrel | Out-Null)ps";

PsRun start_presentmon(PsEnv& env, const Slots& s) {
    return start_presentmon_elevated(env, s["exe"], s["args"]);
}
PsRun start_presentmon_unquoted(PsEnv& env, const Slots& s) {
    std::string joined;
    for (int i = 1; i <= 10; ++i) {
        if (i > 1) joined += ' ';
        joined += s["a" + std::to_string(i)];
    }
    PsRun r = start_presentmon_elevated(env, s["exe"], joined);
    // The error is not terminating: the script goes on to `$p.Id` of nothing.
    if (r.error) r.exit_code = env.error_stops ? 1 : 0;
    return r;
}
PsRun start_writer(PsEnv& env, const Slots& s) {
    return start_capture_writer(env, s["encoded"]);
}
PsRun terminate_presentmon(PsEnv& env, const Slots& s) {
    return call_presentmon_terminate(env, s["exe"]);
}

}  // namespace

void add_presentmon_scripts(ScriptTable& t) {
    t.add("el arranque elevado de PresentMon", kStartPresentmon, start_presentmon);
    t.add("el arranque elevado de PresentMon sin comillas", kStartPresentmonUnquoted,
          start_presentmon_unquoted);
    t.add("el arranque elevado de la captura", kStartCaptureWriter, start_writer);
    t.add("el fin de la sesion de PresentMon", kTerminatePresentmon, terminate_presentmon);
}

}  // namespace vantrel::simwin

// Scheduled tasks: the sensors companion's installation and removal.
#include "platform/simwin/powershell/scripts/areas.h"

#include "platform/simwin/schtasks.h"
#include "platform/simwin/users.h"

namespace vantrel::simwin {

namespace {

using std::string_literals::operator""s;

// ---- scheduled tasks: the sensors companion's installation and removal ----

// Stop-Process, which does not wait, then Wait-Process with its time-out.
constexpr std::string_view kStopCompanion =
    R"ps($old=@(Get-Process VantrelSensors -ErrorAction SilentlyContinue); $old | Stop-Process )ps"
    R"ps(-Force; $old | Wait-Process -Timeout 10 -ErrorAction SilentlyContinue;)ps";

std::string companion_install_text(bool with_pawnio) {
    std::string s =
        R"ps($dst=«literal:dst»; New-Item -ItemType Directory -Force -Path $dst | Out-Null; )ps";
    // PawnIO's downloaded installer, run only with a valid signature of exactly that signer.
    if (with_pawnio) {
        s +=
            R"ps($tmp=Join-Path $dst 'PawnIO_setup.exe'; Copy-Item -LiteralPath «literal:download» )ps"
            R"ps(-Destination $tmp -Force; $sig=Get-AuthenticodeSignature -LiteralPath $tmp; )ps"
            R"ps(if($sig.Status -ne 'Valid' -or $sig.SignerCertificate.GetNameInfo()ps"
            R"ps([Security.Cryptography.X509Certificates.X509NameType]::SimpleName,$false) -cne )ps"
            R"ps(«literal:signer»){ Remove-Item -LiteralPath $tmp -Force; throw ')ps"s +
            std::string(kBadSignature) +
            R"ps(' }; $p=Start-Process -FilePath $tmp -ArgumentList '-install','-silent' -Wait )ps"
            R"ps(-PassThru; Remove-Item -LiteralPath $tmp -Force; if($p.ExitCode -ne 0){ throw (')ps" +
            std::string(kInstallerFailed) + R"ps(' + $p.ExitCode) };)ps";
    }
    // A running companion, ended and waited for; the shipped folder, copied literally; only
    // the shipped executable in place will do.
    s +=
        " "s + std::string(kStopCompanion) +
        R"ps( if(@($old | Where-Object { -not $_.HasExited }).Count){ throw ')ps" +
        std::string(kCompanionStillRunning) + "' };" +
        R"ps( $src=«literal:src»; Get-ChildItem -LiteralPath $src -Force | Copy-Item -Destination $dst )ps"
        R"ps(-Recurse -Force; $exe=Join-Path $dst 'VantrelSensors.exe'; if(-not (Test-Path -LiteralPath )ps"
        R"ps($exe -PathType Leaf) -or (Get-FileHash -LiteralPath $exe).Hash -ne (Get-FileHash )ps"
        R"ps(-LiteralPath (Join-Path $src 'VantrelSensors.exe')).Hash){ throw ')ps" +
        std::string(kCopyFailed) + "' };";
    // The companion's output folder: never a link; administrators and the system write, users
    // read.
    s +=
        R"ps( $vd=«literal:data_dir»; if(Test-Path -LiteralPath $vd){ if((Get-Item -LiteralPath $vd )ps"
        R"ps(-Force).Attributes -band [IO.FileAttributes]::ReparsePoint){ throw ')ps" +
        std::string(kUnsafeDataFolder) +
        R"ps(' } } else { New-Item -ItemType Directory -Path $vd | Out-Null }; )ps"
        R"ps($acl=New-Object Security.AccessControl.DirectorySecurity; )ps"
        R"ps($acl.SetAccessRuleProtection($true,$false); )ps"
        R"ps($acl.SetOwner([Security.Principal.SecurityIdentifier]')ps" +
        std::string(kSidAdministrators) + "'); foreach($s in '" + std::string(kSidSystem) + "','" +
        std::string(kSidAdministrators) +
        R"ps('){ $acl.AddAccessRule((New-Object Security.AccessControl.FileSystemAccessRule()ps"
        R"ps([Security.Principal.SecurityIdentifier]$s,'FullControl','ContainerInherit,ObjectInherit',)ps"
        R"ps('None','Allow'))) }; $acl.AddAccessRule((New-Object Security.AccessControl.)ps"
        R"ps(FileSystemAccessRule([Security.Principal.SecurityIdentifier]')ps" +
        std::string(kSidUsers) +
        R"ps(','ReadAndExecute','ContainerInherit,ObjectInherit','None','Allow'))); Set-Acl )ps"
        R"ps(-LiteralPath $vd -AclObject $acl;)ps";
    // The readings file, made anew (never a link or a file planted before), which the task's
    // account alone may also write.
    s +=
        R"ps( $jf=«literal:json_path»; Remove-Item -LiteralPath $jf -Force -ErrorAction )ps"
        R"ps(SilentlyContinue; [IO.File]::WriteAllBytes($jf,[byte[]]@()); )ps"
        R"ps($fa=Get-Acl -LiteralPath $jf; $fa.AddAccessRule((New-Object )ps"
        R"ps(Security.AccessControl.FileSystemAccessRule([Security.Principal.SecurityIdentifier])ps"
        R"ps('«sid:sid»','Write','Allow'))); Set-Acl -LiteralPath $jf -AclObject $fa;)ps";
    // The task: the installed program with --out and the output file, as the account, with the
    // highest rights, no time limit, one instance.
    s +=
        R"ps( $a=New-ScheduledTaskAction -Execute $exe -Argument ('--out "' + «literal:json_path» )ps"
        R"ps(+ '"'); $pr=New-ScheduledTaskPrincipal -UserId «literal:user» -LogonType Interactive )ps"
        R"ps(-RunLevel Highest; $se=New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries )ps"
        R"ps(-DontStopIfGoingOnBatteries -ExecutionTimeLimit ([TimeSpan]::Zero) -MultipleInstances )ps"
        R"ps(IgnoreNew; Register-ScheduledTask -TaskName 'VantrelSensors' -Action $a -Principal $pr )ps"
        R"ps(-Settings $se -Description 'Vantrel: lectura de sensores (solo lectura)' -Force | )ps"
        R"ps(Out-Null; )ps";
    // The account may start the task: unless an entry for exactly its SID is there already.
    s +=
        R"ps($svc=New-Object -ComObject Schedule.Service; $svc.Connect(); )ps"
        R"ps($t=$svc.GetFolder('\').GetTask('VantrelSensors'); $sd=$t.GetSecurityDescriptor(4); )ps"
        R"ps(if($sd -notlike '*;«sid:sid»)*'){ $t.SetSecurityDescriptor($sd + '(A;;GRGX;;;«sid:sid»)', )ps"
        R"ps(0) })ps";
    return s;
}

std::string companion_removal_text() {
    return R"ps(Unregister-ScheduledTask -TaskName 'VantrelSensors' -Confirm:$false -ErrorAction )ps"
           R"ps(SilentlyContinue; )ps"s +
           std::string(kStopCompanion) +
           R"ps( Remove-Item -LiteralPath «literal:install_dir» -Recurse -Force )ps"
           R"ps(-ErrorAction SilentlyContinue; Remove-Item -LiteralPath «literal:json_path» -Force )ps"
           R"ps(-ErrorAction SilentlyContinue)ps";
}

PsRun install_companion(PsEnv& env, const Slots& s) {
    CompanionInstall c;
    c.dst = s["dst"];
    if (s.has("download")) c.pawnio = CompanionInstall::Pawnio{s["download"], s["signer"]};
    c.src = s["src"];
    c.data_dir = s["data_dir"];
    c.json_path = s["json_path"];
    c.user = s["user"];
    c.sid = s["sid"];
    return install_companion_task(env, c);
}
PsRun remove_companion(PsEnv& env, const Slots& s) {
    return remove_companion_task(env, s["install_dir"], s["json_path"]);
}

}  // namespace

void add_schtasks_scripts(ScriptTable& t) {
    t.add("la instalacion del ayudante de sensores", companion_install_text(false),
          install_companion);
    t.add("la instalacion del ayudante de sensores con PawnIO", companion_install_text(true),
          install_companion);
    t.add("la retirada del ayudante de sensores", companion_removal_text(), remove_companion);
}

}  // namespace vantrel::simwin

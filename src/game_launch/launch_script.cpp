#include "game_launch/launch_script.hpp"

#include <array>
#include <utility>

namespace zarn::game_launch {
namespace {

// Paths reach every cmdlet through -LiteralPath or .NET calls, so brackets and asterisks in a
// folder name stay plain characters.
constexpr std::string_view SCRIPT_TEMPLATE = R"PS(# Old game clients expect WinINet and WinHTTP to be initialised before they start.
Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public static class NetworkHelper {
    [DllImport("wininet.dll", SetLastError = true)]
    public static extern bool InternetGetConnectedState(out int flags, int reserved);
    [DllImport("winhttp.dll", SetLastError = true, CharSet = CharSet.Unicode)]
    public static extern IntPtr WinHttpOpen(string userAgent, int accessType, IntPtr proxyName, IntPtr proxyBypass, int flags);
    [DllImport("winhttp.dll", SetLastError = true)]
    public static extern bool WinHttpCloseHandle(IntPtr handle);
}
'@
$flags = 0
[void][NetworkHelper]::InternetGetConnectedState([ref]$flags, 0)
$session = [NetworkHelper]::WinHttpOpen('ZarnLauncher', 1, [IntPtr]::Zero, [IntPtr]::Zero, 0)
if ($session -ne [IntPtr]::Zero) { [void][NetworkHelper]::WinHttpCloseHandle($session) }

# The game needs DHCP, the DNS cache and the network store interface running.
foreach ($serviceName in @('Dhcp', 'Dnscache', 'nsi')) {
    $service = Get-Service -Name $serviceName -ErrorAction SilentlyContinue
    if ($service -and $service.Status -ne 'Running') {
        Start-Service -Name $serviceName -ErrorAction SilentlyContinue
    }
}

# Warm the DNS cache for the game servers; nobody waits for this job.
$null = Start-Job -ScriptBlock { param($siteHost) nslookup $siteHost | Out-Null } -ArgumentList @WEBSITE_HOST@
Start-Sleep -Milliseconds 1000

$exePath = @EXE_PATH@
$gameDir = @GAME_DIR@

# Compatibility layer: Windows 7 behaviour, always elevated.
$layersKey = 'HKCU:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers'
if (-not (Test-Path -LiteralPath $layersKey)) { $null = New-Item -Path $layersKey -Force }
$null = New-ItemProperty -LiteralPath $layersKey -Name $exePath -Value 'WIN7RTM RUNASADMIN' -PropertyType String -Force

# Full crash dumps of the game go to its crash_reports folder; a failure here is not fatal.
$crashDir = [System.IO.Path]::Combine($gameDir, 'crash_reports')
try {
    if (-not (Test-Path -LiteralPath $crashDir)) { $null = [System.IO.Directory]::CreateDirectory($crashDir) }
    $dumpsKey = 'HKCU:\Software\Microsoft\Windows\Windows Error Reporting\LocalDumps'
    if (-not (Test-Path -LiteralPath $dumpsKey)) { $null = New-Item -Path $dumpsKey -Force -ErrorAction Stop }
    foreach ($dumpExe in @('ZarnClient.exe', 'Zarn.exe', 'Glimmerfall.exe')) {
        $dumpKey = $dumpsKey + '\' + $dumpExe
        if (-not (Test-Path -LiteralPath $dumpKey)) { $null = New-Item -Path $dumpKey -Force -ErrorAction Stop }
        $null = New-ItemProperty -LiteralPath $dumpKey -Name 'DumpFolder' -Value $crashDir -PropertyType ExpandString -Force -ErrorAction Stop
        $null = New-ItemProperty -LiteralPath $dumpKey -Name 'DumpType' -Value 2 -PropertyType DWord -Force -ErrorAction Stop
        $null = New-ItemProperty -LiteralPath $dumpKey -Name 'DumpCount' -Value 10 -PropertyType DWord -Force -ErrorAction Stop
    }
} catch { }

# Start the game elevated (the user-account control prompt) and hand its process id to the
# launcher, or the reason it did not start.
$launchErrorFile = [System.IO.Path]::Combine($crashDir, '.launch_error_@LAUNCHER_PID@.txt')
$launchedPidFile = [System.IO.Path]::Combine($crashDir, '.launched_pid_@LAUNCHER_PID@.txt')
$utf8 = New-Object System.Text.UTF8Encoding($false)
try {
    $startInfo = New-Object System.Diagnostics.ProcessStartInfo
    $startInfo.FileName = $exePath
    $startInfo.WorkingDirectory = $gameDir
    $startInfo.Verb = 'RunAs'
    $startInfo.UseShellExecute = $true
    $game = [System.Diagnostics.Process]::Start($startInfo)
    if ($game) {
        try { $null = [System.IO.Directory]::CreateDirectory($crashDir) } catch { }
        try { [System.IO.File]::WriteAllText($launchedPidFile, [string]$game.Id + "`n", $utf8) } catch { }
    }
} catch {
    try { [System.IO.File]::WriteAllText($launchErrorFile, $_.Exception.Message, $utf8) } catch { }
}
)PS";

}  // namespace

std::string powershell_quoted(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\'') {
      out += "''";
      i += 1;
      continue;
    }
    // U+2018 to U+201B are E2 80 98 to E2 80 9B in UTF-8.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      auto quote = text.substr(i, 3);
      out.append(quote).append(quote);
      i += 3;
      continue;
    }
    out += text[i];
    i += 1;
  }
  out += '\'';
  return out;
}

std::string build_launch_script(std::string_view executable, const GameFolder& game_folder,
                                std::uint32_t launcher_pid, std::string_view website_host) {
  const std::array<std::pair<std::string_view, std::string>, 4> values = {{
      {"@EXE_PATH@", powershell_quoted(executable)},
      {"@GAME_DIR@", powershell_quoted(game_folder.text())},
      {"@LAUNCHER_PID@", std::to_string(launcher_pid)},
      {"@WEBSITE_HOST@", powershell_quoted(website_host)},
  }};
  // One pass over the template, so a spliced value is never scanned for placeholders.
  std::string script;
  std::string_view rest = SCRIPT_TEMPLATE;
  while (!rest.empty()) {
    auto at = rest.find('@');
    bool replaced = false;
    if (at != std::string_view::npos) {
      for (const auto& [token, value] : values) {
        if (rest.substr(at).starts_with(token)) {
          script.append(rest.substr(0, at)).append(value);
          rest.remove_prefix(at + token.size());
          replaced = true;
          break;
        }
      }
    }
    if (replaced) continue;
    auto upto = at == std::string_view::npos ? rest.size() : at + 1;
    script.append(rest.substr(0, upto));
    rest.remove_prefix(upto);
  }
  return script;
}

}  // namespace zarn::game_launch

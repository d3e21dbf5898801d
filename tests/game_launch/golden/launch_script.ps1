# Old game clients expect WinINet and WinHTTP to be initialised before they start.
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
$null = Start-Job -ScriptBlock { param($siteHost) nslookup $siteHost | Out-Null } -ArgumentList 'www.zarnet.example'
Start-Sleep -Milliseconds 1000

$exePath = 'C:\Games\Zarn Online\ZarnClient.exe'
$gameDir = 'C:\Games\Zarn Online'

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
$launchErrorFile = [System.IO.Path]::Combine($crashDir, '.launch_error_4321.txt')
$launchedPidFile = [System.IO.Path]::Combine($crashDir, '.launched_pid_4321.txt')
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

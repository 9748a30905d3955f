/* What tests/windows/test_wine_harness.py asks a Windows program under the
 * e2e harness's Wine prefix: where its per-user and temporary directories
 * are, what machine identifier and environment it sees, how its output and
 * exit status come out, what a SIGINT to Wine does to it.
 *
 *   wine_probe.exe write TEXT   <Roaming>\vantora\cli\nhost\config.json and
 *                               %TEMP%\vt-probe.tmp get TEXT
 *   wine_probe.exe read PATH    prints the file at PATH (a Unix path)
 *   wine_probe.exe env NAME...  prints NAME=value lines, and the MachineGuid
 *   wine_probe.exe wait         prints "waiting", sleeps; a Ctrl+C event is
 *                               reported on stderr and ends it as Windows does
 * Output is binary ("\n" stays "\n"), as vt.exe writes it. Exit status 3. */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static int put(const wchar_t* path, const char* text) {
  FILE* f = _wfopen(path, L"wb");
  if (f == NULL) return 0;
  fputs(text, f);
  return fclose(f) == 0;
}

static BOOL WINAPI onCtrl(DWORD event) {
  fprintf(stderr, "console event %lu\n", event);
  fflush(stderr);
  ExitProcess(0xC000013A);
}

int main(int argc, char** argv) {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  if (argc >= 3 && strcmp(argv[1], "write") == 0) {
    PWSTR roaming = NULL;
    if (FAILED(SHGetKnownFolderPath(&FOLDERID_RoamingAppData, 0, NULL, &roaming))) return 10;
    wchar_t dir[MAX_PATH], file[MAX_PATH], temp[MAX_PATH];
    const wchar_t* parts[] = {L"\\vantora", L"\\cli", L"\\nhost"};
    wcscpy(dir, roaming);
    for (int i = 0; i < 3; i++) {
      wcscat(dir, parts[i]);
      CreateDirectoryW(dir, NULL);
    }
    swprintf(file, MAX_PATH, L"%ls\\config.json", dir);
    if (!put(file, argv[2])) return 11;
    GetTempPathW(MAX_PATH, temp);
    wcscat(temp, L"vt-probe.tmp");
    if (!put(temp, argv[2])) return 12;
    printf("roaming=%ls\n", roaming);
  } else if (argc >= 3 && strcmp(argv[1], "read") == 0) {
    FILE* f = fopen(argv[2], "rb");
    if (f == NULL) return 13;
    char buf[256];
    size_t n = fread(buf, 1, sizeof buf, f);
    fwrite(buf, 1, n, stdout);
    fclose(f);
  } else if (argc >= 2 && strcmp(argv[1], "env") == 0) {
    for (int i = 2; i < argc; i++) {
      const char* v = getenv(argv[i]);
      printf("%s=%s\n", argv[i], v ? v : "(unset)");
    }
    HKEY key;
    wchar_t guid[64] = L"";
    DWORD size = sizeof guid;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) == ERROR_SUCCESS) {
      RegQueryValueExW(key, L"MachineGuid", NULL, NULL, (BYTE*)guid, &size);
      RegCloseKey(key);
    }
    printf("MachineGuid=%ls\n", guid);
  } else if (argc >= 2 && strcmp(argv[1], "wait") == 0) {
    SetConsoleCtrlHandler(onCtrl, TRUE);
    printf("waiting\n");
    fflush(stdout);
    Sleep(30000);
  }
  fflush(stdout);
  return 3;
}

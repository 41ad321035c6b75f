// WinMain of programs built on the kit; see kit/entry.h. Linked into the
// program as an object, so that the run time's start-up code finds it.
// The command line and the program's path are taken as wide text, so that
// an argument in any script reaches the program as it was given.
#include "kit/entry.h"

#include "kit/text.h"

#include <windows.h>

#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t program[256];
    DWORD n = GetModuleFileNameW(nullptr, program, 256);
    if (n == 0 || n >= 256)
        program[n == 0 ? 0 : 255] = L'\0';

    std::vector<std::wstring> words;
    kit_split_arguments(kit_skip_program_name(GetCommandLineW()), &words);
    std::vector<wchar_t*> argv;
    argv.push_back(program);
    for (std::wstring& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    return assistant_main(static_cast<int>(argv.size() - 1), argv.data());
}

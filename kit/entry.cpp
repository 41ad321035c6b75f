// WinMain of programs built on the kit; see kit/entry.h. Linked into the
// program as an object, so that the run time's start-up code finds it.
#include "kit/entry.h"

#include "kit/text.h"

#include <windows.h>

#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char program[256];
    DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    if (n == 0 || n >= sizeof program)
        program[n == 0 ? 0 : sizeof program - 1] = '\0';

    std::vector<std::string> words;
    kit_split_arguments(kit_skip_program_name(GetCommandLineA()), &words);
    std::vector<char*> argv;
    argv.push_back(program);
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    return assistant_main(static_cast<int>(argv.size() - 1), argv.data());
}

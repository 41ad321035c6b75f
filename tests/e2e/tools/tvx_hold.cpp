// tvx_hold: keeps a file open without sharing it, as another Windows
// program that has the file open would, so that a test can see what a
// program under test does with a file it cannot open, replace or remove.
//
//   tvx_hold FILE READY STOP [SECONDS]
//
// Opens FILE (which must exist) with CreateFileA and share mode 0, so that
// every other open of it fails with a sharing violation, then creates the
// file READY to say that the handle is held, and waits until a file STOP
// exists. Then it closes FILE and ends with status 0. After SECONDS
// (default 60) without STOP it gives up: status 124, so that a test that
// failed halfway never leaves the file held for good. Status 125 when FILE
// cannot be opened or READY cannot be created (with a message on standard
// error).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: tvx_hold FILE READY STOP [SECONDS]\n");
        return 125;
    }
    const char* file = argv[1];
    const char* ready = argv[2];
    const char* stop = argv[3];
    DWORD limit_ms = (argc == 5 ? static_cast<DWORD>(std::atoi(argv[4])) : 60) * 1000;

    HANDLE held =
        CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "tvx_hold: cannot open '%s' (error %lu)\n", file, GetLastError());
        return 125;
    }
    HANDLE marker = CreateFileA(ready, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "tvx_hold: cannot create '%s' (error %lu)\n", ready, GetLastError());
        CloseHandle(held);
        return 125;
    }
    CloseHandle(marker);

    int status = 124;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < limit_ms) {
        if (GetFileAttributesA(stop) != INVALID_FILE_ATTRIBUTES) {
            status = 0;
            break;
        }
        Sleep(20);
    }
    CloseHandle(held);
    if (status != 0)
        std::fprintf(stderr, "tvx_hold: no '%s' after %lu s; '%s' let go\n", stop, limit_ms / 1000,
                     file);
    return status;
}

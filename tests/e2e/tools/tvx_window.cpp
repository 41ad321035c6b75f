// tvx_window: drives the top-level windows of a program under test. It
// waits for a window, prints its title and the class, text and kind of each
// of its child windows (static rows, icons, buttons), can save a screenshot
// of it as a BMP file, and then presses its OK button, closes it through
// WM_CLOSE (as the title-bar close box does) or leaves it alone.
//
//   tvx_window [options] --title TEXT            a window of any process
//   tvx_window [options] [--] program [arg ...]  every window of a child
//   tvx_window [options] --cmdline "command line"
//
// Each window is printed as
//   window N: "title" class CLASS
//     CLASS id ID "text" [kind]
// one line per child window in creation order, where kind marks an icon
// control ([icon], or [icon exclamation] when it shows the system's
// exclamation icon), the default push button ([default]) and hidden
// controls ([hidden]).
//
// Options:
//   --title TEXT         only windows with exactly this title
//   --title-prefix TEXT  only windows whose title begins with TEXT
//   --press ok|close|none  what to do with each window (default ok)
//   --shot PATH          save window n (1, 2, ...) as PATH-n.bmp, the frame
//                        and title bar included, and print
//                        "screenshot PATH-n.bmp (WxH, title bar shown)"
//                        ("title bar missing" when the screen shows none)
//   --count N            with --title: handle N windows, then end (default 1)
//   --geometry           after the window's listing, print its client area
//                        and where each child lies in it:
//                          geometry client W H
//                          geometry id ID: LEFT TOP RIGHT BOTTOM
//   --caption            after the window's listing, print how wide its
//                        title is in the system's caption font, the room
//                        the caption leaves it (the window's width less
//                        its frame, the close box and the icon), and
//                        whether the window lies within the work area:
//                          caption title W room R
//                          caption within the work area|off the work area
//   --dll NAME           print "dll NAME: PATH" with the file of the module
//                        NAME that the window's process has loaded, or
//                        "dll NAME: none" (after the window's listing)
//   --timeout SECONDS    give up after this long (default 30): status 124
//
// With a program, the driver starts it as its child (standard streams passed
// through), handles each new visible top-level window of the child until the
// child ends, prints "windows: N" and ends with the child's exit status.
// Without one, it ends with 0 once N windows were handled. The program's
// arguments are quoted as tvx_launch quotes them; --cmdline gives the exact
// command line instead.
#include "tests/e2e/tools/child.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct options {
    std::string title;
    bool title_prefix = false;
    bool have_title = false;
    std::string press = "ok";
    std::string shot;
    std::string dll;
    bool geometry = false;
    bool caption = false;
    int count = 1;
    DWORD timeout_ms = 30000;
};

void usage() {
    std::fprintf(stderr, "usage: tvx_window [--title TEXT | --title-prefix TEXT] [--press "
                         "ok|close|none] [--shot PATH] [--count N] [--geometry] [--caption] [--dll "
                         "NAME] [--timeout SECONDS] "
                         "[--cmdline TEXT | [--] program [arg ...]]\n");
}

// The window's text in UTF-8: read wide, so that a title or row in any
// script is printed as it is shown.
std::string window_text(HWND hwnd) {
    wchar_t buffer[2048];
    buffer[0] = L'\0';
    DWORD_PTR got = 0;
    // WM_GETTEXT crosses process boundaries; the timeout keeps a hung
    // program from hanging the driver too.
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG, 2000, &got))
        return std::string();
    buffer[2047] = L'\0';
    return utf8_of(buffer);
}

std::string class_name(HWND hwnd) {
    char buffer[256];
    if (GetClassNameA(hwnd, buffer, sizeof buffer) == 0)
        return std::string();
    return buffer;
}

BOOL CALLBACK collect_child(HWND hwnd, LPARAM lparam) {
    // Only direct children: the rows, icon and buttons of a dialog.
    auto* list = reinterpret_cast<std::vector<HWND>*>(lparam);
    if (GetParent(hwnd) == list->front())
        list->push_back(hwnd);
    return TRUE;
}

std::vector<HWND> children_of(HWND hwnd) {
    std::vector<HWND> list{hwnd};
    EnumChildWindows(hwnd, collect_child, reinterpret_cast<LPARAM>(&list));
    list.erase(list.begin());
    return list;
}

// The pixels of a screen area, 32 bits each, top row first.
std::vector<DWORD> screen_pixels(HDC source, int x, int y, int w, int h, HICON overlay) {
    HDC mem = CreateCompatibleDC(source);
    HBITMAP bmp = CreateCompatibleBitmap(source, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, source, x, y, SRCCOPY);
    if (overlay != nullptr) {
        // The icon on the background colour of the area (its top-left
        // pixel, which an icon leaves transparent).
        HBRUSH brush = CreateSolidBrush(GetPixel(mem, 0, 0));
        RECT all = {0, 0, w, h};
        FillRect(mem, &all, brush);
        DeleteObject(brush);
        DrawIconEx(mem, 0, 0, overlay, w, h, 0, nullptr, DI_NORMAL);
    }
    SelectObject(mem, old);
    BITMAPINFOHEADER bi;
    std::memset(&bi, 0, sizeof bi);
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = -h;
    bi.biPlanes = 1;
    bi.biBitCount = 32;
    bi.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    GetDIBits(mem, bmp, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    return pixels;
}

// Whether an icon control shows the system's exclamation icon. Icon handles
// do not cross processes, so the test is made on the screen: our own
// exclamation icon, drawn on the control's background colour, must give
// exactly the pixels that the control shows.
bool shows_exclamation(HWND control) {
    RECT r;
    if (!GetWindowRect(control, &r))
        return false;
    int w = GetSystemMetrics(SM_CXICON);
    int h = GetSystemMetrics(SM_CYICON);
    HDC screen = GetDC(nullptr);
    HICON icon = LoadIconA(nullptr, IDI_EXCLAMATION);
    std::vector<DWORD> shown = screen_pixels(screen, r.left, r.top, w, h, nullptr);
    std::vector<DWORD> overdrawn = screen_pixels(screen, r.left, r.top, w, h, icon);
    ReleaseDC(nullptr, screen);
    // An empty control would stay unchanged only if the icon were invisible.
    std::vector<DWORD> blank(shown.size(), shown.empty() ? 0 : shown[0]);
    return shown == overdrawn && shown != blank;
}

// What kind of control a child is, for the printed listing.
std::string child_kind(HWND child) {
    std::string cls = class_name(child);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    std::string kind;
    if (lstrcmpiA(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        kind = shows_exclamation(child) ? " [icon exclamation]" : " [icon]";
    } else if (lstrcmpiA(cls.c_str(), "Button") == 0 && (style & 0x0F) == BS_DEFPUSHBUTTON) {
        kind = " [default]";
    }
    if (!(style & WS_VISIBLE))
        kind += " [hidden]";
    return kind;
}

void print_window(HWND hwnd, int number) {
    std::printf("window %d: \"%s\" class %s\n", number, window_text(hwnd).c_str(),
                class_name(hwnd).c_str());
    for (HWND child : children_of(hwnd)) {
        std::printf("  %s id %d \"%s\"%s\n", class_name(child).c_str(), GetDlgCtrlID(child),
                    window_text(child).c_str(), child_kind(child).c_str());
    }
    std::fflush(stdout);
}

// Saves what the screen shows of the window as a 24-bit BMP.
bool save_screenshot(HWND hwnd, const std::string& path) {
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return false;
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);

    BITMAPINFOHEADER bi;
    std::memset(&bi, 0, sizeof bi);
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    DWORD row = ((static_cast<DWORD>(w) * 3 + 3) / 4) * 4;
    std::vector<unsigned char> pixels(row * static_cast<DWORD>(h));
    int lines = GetDIBits(mem, bmp, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi),
                          DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (lines != h)
        return false;

    BITMAPFILEHEADER bf;
    std::memset(&bf, 0, sizeof bf);
    bf.bfType = 0x4D42;
    bf.bfOffBits = sizeof bf + sizeof bi;
    bf.bfSize = bf.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&bf, sizeof bf, 1, f) == 1 && std::fwrite(&bi, sizeof bi, 1, f) == 1 &&
              std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    return std::fclose(f) == 0 && ok;
}

// Whether the screen shows the window's title bar: the caption's first
// pixel inside the frame has one of the caption colours, from which the
// system draws the bar, active or not. Where no one draws the frame (a
// window left to a window manager on a display that has none) the screen
// shows whatever lies below instead.
bool title_bar_shown(HWND hwnd) {
    WINDOWINFO wi;
    std::memset(&wi, 0, sizeof wi);
    wi.cbSize = sizeof wi;
    if (!GetWindowInfo(hwnd, &wi))
        return false;
    int top = wi.rcWindow.top + static_cast<int>(wi.cyWindowBorders);
    int bottom = wi.rcClient.top;
    if (bottom - top < 4)
        return false;
    HDC screen = GetDC(nullptr);
    COLORREF shown = GetPixel(screen, wi.rcWindow.left + static_cast<int>(wi.cxWindowBorders) + 1,
                              (top + bottom) / 2);
    ReleaseDC(nullptr, screen);
    for (int colour : {COLOR_ACTIVECAPTION, COLOR_INACTIVECAPTION, COLOR_GRADIENTACTIVECAPTION,
                       COLOR_GRADIENTINACTIVECAPTION})
        if (shown == GetSysColor(colour))
            return true;
    return false;
}

// The file of the module `name` in the process of the window, or "none".
// Which file a program loads for a system library shows which version it
// asked for: the side-by-side store holds the versions a manifest names.
std::string loaded_module(HWND hwnd, const std::string& name) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr)
        return "none";
    std::string found = "none";
    HMODULE modules[1024];
    DWORD needed = 0;
    if (EnumProcessModules(process, modules, sizeof modules, &needed)) {
        DWORD n = needed / sizeof(HMODULE);
        if (n > sizeof modules / sizeof modules[0])
            n = sizeof modules / sizeof modules[0];
        for (DWORD i = 0; i < n; ++i) {
            char base[MAX_PATH];
            char file[MAX_PATH];
            if (GetModuleBaseNameA(process, modules[i], base, sizeof base) != 0 &&
                lstrcmpiA(base, name.c_str()) == 0 &&
                GetModuleFileNameExA(process, modules[i], file, sizeof file) != 0) {
                found = file;
                break;
            }
        }
    }
    CloseHandle(process);
    return found;
}

HWND find_ok_button(HWND hwnd) {
    for (HWND child : children_of(hwnd)) {
        if (lstrcmpiA(class_name(child).c_str(), "Button") != 0)
            continue;
        if (GetDlgCtrlID(child) == IDOK || window_text(child) == "OK" ||
            window_text(child) == "&OK")
            return child;
    }
    return nullptr;
}

void act_on(HWND hwnd, const options& opt) {
    if (opt.press == "ok") {
        HWND button = find_ok_button(hwnd);
        if (button != nullptr) {
            PostMessageA(button, BM_CLICK, 0, 0);
            std::printf("pressed OK\n");
        } else {
            PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            std::printf("sent IDOK (no OK button found)\n");
        }
    } else if (opt.press == "close") {
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        std::printf("sent WM_CLOSE\n");
    } else {
        std::printf("left alone\n");
    }
    std::fflush(stdout);
}

struct search {
    const options* opt;
    DWORD pid; // 0: any process
    const std::vector<HWND>* seen;
    HWND found;
};

bool title_matches(const options& opt, const std::string& title) {
    if (!opt.have_title)
        return true;
    if (opt.title_prefix)
        return title.compare(0, opt.title.size(), opt.title) == 0;
    return title == opt.title;
}

BOOL CALLBACK find_top(HWND hwnd, LPARAM lparam) {
    auto* s = reinterpret_cast<search*>(lparam);
    if (!IsWindowVisible(hwnd))
        return TRUE;
    for (HWND h : *s->seen)
        if (h == hwnd)
            return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (s->pid != 0 && pid != s->pid)
        return TRUE;
    if (s->pid == 0 && pid == GetCurrentProcessId())
        return TRUE;
    if (!title_matches(*s->opt, window_text(hwnd)))
        return TRUE;
    s->found = hwnd;
    return FALSE;
}

HWND next_window(const options& opt, DWORD pid, const std::vector<HWND>& seen) {
    search s{&opt, pid, &seen, nullptr};
    EnumWindows(find_top, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Lets the window finish laying out and painting before it is read.
void settle(HWND hwnd) {
    Sleep(400);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(200);
}

void print_geometry(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    std::printf("geometry client %ld %ld\n", client.right, client.bottom);
    for (HWND child : children_of(hwnd)) {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
        std::printf("geometry id %d: %ld %ld %ld %ld\n", GetDlgCtrlID(child), r.left, r.top,
                    r.right, r.bottom);
    }
}

// The title's width in the caption font, against the room the caption
// has, and the window's place on the work area.
void print_caption(HWND hwnd) {
    NONCLIENTMETRICSA metrics;
    std::memset(&metrics, 0, sizeof metrics);
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    std::string title = window_text(hwnd);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, title.c_str(), static_cast<int>(title.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    RECT window, client, area;
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    long room = client.right - metrics.iCaptionWidth - GetSystemMetrics(SM_CXSMICON);
    std::printf("caption title %ld room %ld\n", size.cx, room);
    bool within = window.left >= area.left && window.top >= area.top &&
                  window.right <= area.right && window.bottom <= area.bottom;
    std::printf("caption %s\n", within ? "within the work area" : "off the work area");
}

void handle(HWND hwnd, int number, const options& opt) {
    settle(hwnd);
    print_window(hwnd, number);
    if (opt.geometry)
        print_geometry(hwnd);
    if (opt.caption)
        print_caption(hwnd);
    if (!opt.dll.empty())
        std::printf("dll %s: %s\n", opt.dll.c_str(), loaded_module(hwnd, opt.dll).c_str());
    if (!opt.shot.empty()) {
        std::string path = opt.shot + "-" + std::to_string(number) + ".bmp";
        RECT r;
        if (save_screenshot(hwnd, path) && GetWindowRect(hwnd, &r))
            std::printf("screenshot %s (%ldx%ld, title bar %s)\n", path.c_str(), r.right - r.left,
                        r.bottom - r.top, title_bar_shown(hwnd) ? "shown" : "missing");
        else
            std::printf("screenshot failed: %s\n", path.c_str());
    }
    act_on(hwnd, opt);
}

int drive_child(const std::wstring& cmd, const options& opt) {
    PROCESS_INFORMATION pi;
    if (!start_child("tvx_window", cmd, &pi))
        return 125;
    std::vector<HWND> seen;
    DWORD start = GetTickCount();
    bool timed_out = false;
    for (;;) {
        HWND w = next_window(opt, pi.dwProcessId, seen);
        if (w != nullptr) {
            seen.push_back(w);
            handle(w, static_cast<int>(seen.size()), opt);
            continue;
        }
        if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0)
            break;
        if (GetTickCount() - start > opt.timeout_ms) {
            timed_out = true;
            break;
        }
    }
    std::printf("windows: %d\n", static_cast<int>(seen.size()));
    std::fflush(stdout);
    if (timed_out) {
        std::fprintf(stderr, "tvx_window: the program did not end in time\n");
        TerminateProcess(pi.hProcess, 124);
        CloseHandle(pi.hProcess);
        return 124;
    }
    DWORD status = 125;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}

int drive_titled(const options& opt) {
    std::vector<HWND> seen;
    DWORD start = GetTickCount();
    while (static_cast<int>(seen.size()) < opt.count) {
        HWND w = next_window(opt, 0, seen);
        if (w != nullptr) {
            seen.push_back(w);
            handle(w, static_cast<int>(seen.size()), opt);
            continue;
        }
        if (GetTickCount() - start > opt.timeout_ms) {
            std::printf("windows: %d\n", static_cast<int>(seen.size()));
            std::fprintf(stderr, "tvx_window: no window \"%s\" in time\n", opt.title.c_str());
            return 124;
        }
        Sleep(100);
    }
    std::printf("windows: %d\n", static_cast<int>(seen.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    options opt;
    int given = 0;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--") {
            ++i;
            break;
        } else if ((a == "--title" || a == "--title-prefix") && has_value) {
            // Titles compare in UTF-8, as window_text gives them.
            opt.title = utf8_of(wide_arguments()[static_cast<std::size_t>(++i)]);
            opt.have_title = true;
            opt.title_prefix = a == "--title-prefix";
        } else if (a == "--press" && has_value) {
            opt.press = argv[++i];
            if (opt.press != "ok" && opt.press != "close" && opt.press != "none") {
                usage();
                return 125;
            }
        } else if (a == "--shot" && has_value) {
            opt.shot = argv[++i];
        } else if (a == "--caption") {
            opt.caption = true;
        } else if (a == "--geometry") {
            opt.geometry = true;
        } else if (a == "--dll" && has_value) {
            opt.dll = argv[++i];
        } else if (a == "--count" && has_value) {
            opt.count = std::atoi(argv[++i]);
        } else if (a == "--timeout" && has_value) {
            opt.timeout_ms = static_cast<DWORD>(std::atoi(argv[++i])) * 1000;
        } else if (a == "--cmdline" && has_value) {
            given = ++i;
        } else if (a.compare(0, 2, "--") == 0) {
            usage();
            return 125;
        } else {
            break;
        }
    }
    std::wstring cmd = child_command_line(given, i);
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (!cmd.empty())
        return drive_child(cmd, opt);
    if (!opt.have_title) {
        usage();
        return 125;
    }
    return drive_titled(opt);
}

// The kit's dialog and message windows and its event loop, on the Win32
// API. A dialog is made from an in-memory template (class #32770, as the
// system's own message box) and shown by DialogBoxIndirectParamA, whose
// loop is the modal control loop. The rows, icon and button are ordinary
// static and button child windows that hold their texts (wide, so that a
// title or row in any script is shown as it is), so that screen
// readers and UI automation can read the window. The programs declare
// themselves aware of the display's resolution, so the layout follows it:
// its sizes are given for 96 dots per inch and scaled, and the icon has the
// system's icon size.
#include "kit/window.h"

#include "kit/text.h"

#include <cstring>

namespace {

int open_windows = 0;

// Sizes at 96 dots per inch.
const int MARGIN = 12;
const int BUTTON_WIDTH = 80;
const int BUTTON_HEIGHT = 24;

// Disables a visible, enabled top-level window of this thread while a modal
// window is shown, and remembers it to enable it again.
BOOL CALLBACK disable_thread_window(HWND hwnd, LPARAM lparam) {
    auto* disabled = reinterpret_cast<std::vector<HWND>*>(lparam);
    if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        disabled->push_back(hwnd);
    }
    return TRUE;
}

// Text width and line height in the dialog's font.
SIZE text_size(HWND dialog, const std::wstring& text) {
    HDC dc = GetDC(dialog);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    RECT r = {0, 0, 0, 0};
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    SIZE s = {r.right - r.left, tm.tmHeight};
    return s;
}

// The width of a window title in the font the system draws captions in,
// which is not the dialog's (often bold, often larger), and the width of
// a caption button.
int caption_text_width(HWND dialog, const std::wstring& text, int* button_width) {
    NONCLIENTMETRICSW metrics;
    std::memset(&metrics, 0, sizeof metrics);
    metrics.cbSize = sizeof metrics;
    HFONT font = nullptr;
    *button_width = GetSystemMetrics(SM_CXSIZE);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = CreateFontIndirectW(&metrics.lfCaptionFont);
        if (metrics.iCaptionWidth > *button_width)
            *button_width = metrics.iCaptionWidth;
    }
    HDC dc = GetDC(dialog);
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    RECT r = {0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    if (font != nullptr) {
        SelectObject(dc, old);
        DeleteObject(font);
    }
    ReleaseDC(dialog, dc);
    return r.right - r.left;
}

// The resolution of the dialog's display, in dots per inch.
int dialog_dpi(HWND dialog) {
    HDC dc = GetDC(dialog);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(dialog, dc);
    return dpi > 0 ? dpi : 96;
}

HWND make_child(HWND dialog, const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x,
                int y, int w, int h) {
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleA(nullptr), nullptr);
    if (child != nullptr)
        SendMessageA(child, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
    return child;
}

} // namespace

int kit_open_windows() {
    return open_windows;
}

int kit_event_loop() {
    MSG msg;
    while (open_windows > 0 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

dialog_window::dialog_window(const wchar_t* title) : title_(title) {}

dialog_window::~dialog_window() = default;

void dialog_window::set_modal(bool on) {
    modal_ = on;
}

int dialog_window::control() {
    // The template: a popup dialog with a caption, no controls (the window
    // makes them in build), the shell dialog font; its title is set from
    // the wide text once the window exists, so it is shown verbatim.
    alignas(4) WORD tpl[64];
    std::memset(tpl, 0, sizeof tpl);
    auto* dt = reinterpret_cast<DLGTEMPLATE*>(tpl);
    dt->style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    dt->dwExtendedStyle = WS_EX_DLGMODALFRAME;
    dt->cdit = 0;
    dt->cx = 100;
    dt->cy = 50;
    WORD* p = reinterpret_cast<WORD*>(dt + 1);
    *p++ = 0; // no menu
    *p++ = 0; // the dialog class
    *p++ = 0; // empty title
    *p++ = 8; // point size
    const char* font = "MS Shell Dlg";
    for (const char* f = font; *f != '\0'; ++f)
        *p++ = static_cast<WORD>(*f);
    *p++ = 0;

    std::vector<HWND> disabled;
    if (modal_)
        EnumThreadWindows(GetCurrentThreadId(), disable_thread_window,
                          reinterpret_cast<LPARAM>(&disabled));
    INT_PTR code = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dt, nullptr, dialog_proc,
                                           reinterpret_cast<LPARAM>(this));
    for (HWND h : disabled)
        EnableWindow(h, TRUE);
    if (code == -1 || code == 0)
        return KIT_CODE_CLOSED;
    return static_cast<int>(code);
}

INT_PTR CALLBACK dialog_window::dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
    auto* self = reinterpret_cast<dialog_window*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        self = reinterpret_cast<dialog_window*>(lparam);
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        ++open_windows;
        SetWindowTextW(dialog, self->title_.c_str());
        self->build(dialog);
        SetForegroundWindow(dialog);
        return FALSE; // build set the focus
    case WM_COMMAND: {
        if (self == nullptr)
            return FALSE;
        int id = LOWORD(wparam);
        int code = self->end_code(id);
        if (code != 0) {
            EndDialog(dialog, code);
            return TRUE;
        }
        if (id == IDCANCEL) { // Escape
            EndDialog(dialog, KIT_CODE_CLOSED);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE:
        EndDialog(dialog, KIT_CODE_CLOSED);
        return TRUE;
    case WM_ENDSESSION:
        if (wparam)
            EndDialog(dialog, KIT_CODE_EXIT);
        return TRUE;
    case WM_NCDESTROY:
        if (self != nullptr)
            --open_windows;
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        return FALSE;
    }
    return FALSE;
}

message_window::message_window(const wchar_t* title, int image, int buttons, int default_button,
                               const wchar_t* text)
    : dialog_window(title), image_(image), buttons_(buttons), default_button_(default_button) {
    kit_split_rows(text, &rows_);
}

void message_window::build(HWND dialog) {
    int dpi = dialog_dpi(dialog);
    const int margin = MulDiv(MARGIN, dpi, 96);
    const int button_width = MulDiv(BUTTON_WIDTH, dpi, 96);
    const int button_height = MulDiv(BUTTON_HEIGHT, dpi, 96);
    int text_x = margin;
    int top_of_button = margin;
    if (image_ == KIT_IMAGE_EXCLAMATION) {
        int icon_w = GetSystemMetrics(SM_CXICON);
        int icon_h = GetSystemMetrics(SM_CYICON);
        HWND icon = make_child(dialog, L"STATIC", L"", SS_ICON, 20, margin, margin, icon_w, icon_h);
        SendMessageA(icon, STM_SETICON,
                     reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_EXCLAMATION)), 0);
        text_x = margin + icon_w + margin;
        top_of_button = margin + icon_h + margin;
    }
    int width = 0;
    int y = margin;
    int id = 100;
    for (const std::wstring& row : rows_) {
        SIZE s = text_size(dialog, row);
        make_child(dialog, L"STATIC", row.c_str(), SS_LEFT | SS_NOPREFIX, id++, text_x, y, s.cx + 2,
                   s.cy);
        if (s.cx + 2 > width)
            width = s.cx + 2;
        y += s.cy;
    }
    if (y + margin > top_of_button)
        top_of_button = y + margin;

    int client_w = text_x + width + margin;
    if (client_w < button_width + 2 * margin)
        client_w = button_width + 2 * margin;
    int client_h = top_of_button;
    if (buttons_ & KIT_BUTTON_OK) {
        DWORD style = WS_TABSTOP | (default_button_ == 1 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND ok = make_child(dialog, L"BUTTON", L"OK", style, IDOK, (client_w - button_width) / 2,
                             top_of_button, button_width, button_height);
        if (default_button_ == 1)
            SendMessageA(dialog, DM_SETDEFID, IDOK, 0);
        SetFocus(ok);
        client_h = top_of_button + button_height + margin;
    }

    RECT r = {0, 0, client_w, client_h};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    // The whole title must show in the caption, measured in the caption's
    // font, beside the icon and the close box, with a margin on each side.
    int caption_button = 0;
    int title_width = caption_text_width(dialog, title(), &caption_button);
    int title_room = client_w - 2 * caption_button - GetSystemMetrics(SM_CXSMICON) - 2 * margin;
    if (title_room < title_width)
        w += title_width - title_room;
    // Centred in the work area (the screen without the task bar), never
    // wider than it or beyond its edges; a title longer than the work area
    // is cut by the system with an ellipsis.
    RECT area;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
        SetRect(&area, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    int area_w = area.right - area.left;
    int area_h = area.bottom - area.top;
    if (w > area_w)
        w = area_w;
    int x = area.left + (area_w - w) / 2;
    int top = area.top + (area_h - h) / 2;
    if (top < area.top)
        top = area.top;
    SetWindowPos(dialog, nullptr, x, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    // The OK button stays in the middle of the client area however wide
    // the title made the window.
    RECT client;
    GetClientRect(dialog, &client);
    if (HWND ok = GetDlgItem(dialog, IDOK))
        SetWindowPos(ok, nullptr, (client.right - button_width) / 2, top_of_button, 0, 0,
                     SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

int message_window::end_code(int id) {
    if (id == IDOK && (buttons_ & KIT_BUTTON_OK))
        return KIT_CODE_OK;
    return 0;
}

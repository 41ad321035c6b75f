// The GUI kit's windows, on the Win32 API: a modal dialog window with its
// control loop, the message window built on it, and the application event
// loop. instassist talks to the user only through these.
#ifndef TVX_KIT_WINDOW_H
#define TVX_KIT_WINDOW_H

#include <windows.h>

#include <string>
#include <vector>

// Image numbers of a message window.
enum { KIT_IMAGE_NONE = 0, KIT_IMAGE_EXCLAMATION = 2 };
// Button flags of a message window.
enum { KIT_BUTTON_OK = 1 };
// Codes that end a control loop: the OK button's, an exit request (end of
// the session), and a window closed any other way (close box, Escape).
enum { KIT_CODE_OK = -2999, KIT_CODE_EXIT = -3, KIT_CODE_CLOSED = -3001 };

// A dialog window shown by its own modal control loop. Derived windows make
// their child windows and size the window in `build`, and say which command
// ends the loop with which code in `end_code`.
class dialog_window {
  public:
    explicit dialog_window(const wchar_t* title);
    virtual ~dialog_window();
    dialog_window(const dialog_window&) = delete;
    dialog_window& operator=(const dialog_window&) = delete;

    // While a modal window is shown, no other window of the program takes
    // input.
    void set_modal(bool on);
    // Shows the window and dispatches events until a button ends the loop
    // (its code), the window is closed (KIT_CODE_CLOSED) or the session ends
    // (KIT_CODE_EXIT). The window is destroyed before this returns.
    int control();

  protected:
    const std::wstring& title() const {
        return title_;
    }
    virtual void build(HWND dialog) = 0;
    // The code with which the command `id` ends the loop, or 0 when it does
    // not end it.
    virtual int end_code(int id) = 0;

  private:
    static INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
    std::wstring title_;
    bool modal_ = false;
};

// The message window: title verbatim, an optional image, the text in rows
// (one per line feed) and the OK button, which is the default.
class message_window : public dialog_window {
  public:
    message_window(const wchar_t* title, int image, int buttons, int default_button,
                   const wchar_t* text);

  protected:
    void build(HWND dialog) override;
    int end_code(int id) override;

  private:
    int image_;
    int buttons_;
    int default_button_;
    std::vector<std::wstring> rows_;
};

// The number of kit windows that are open now.
int kit_open_windows();

// The application event loop: dispatches events while any kit window is
// open and returns 0 when none is (at once when none was open).
int kit_event_loop();

#endif

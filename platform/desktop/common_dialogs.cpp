// The common dialogs of the layer: message box, open and save file dialogs with a
// template extension, and the colour chooser. Built from templates and driven by the
// same modal loop as every other dialog.
#include "platform/desktop/common_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/desktop/desktop_internal.h"

namespace fs = std::filesystem;

namespace desk {

// ============================== message box ==============================

namespace {

constexpr int kMbMargin = 12;
constexpr int kMbButtonW = 75, kMbButtonH = 23;
constexpr int kMbIconSize = 32;
// Text wider than this wraps, which also caps the box width unless a single word is wider.
constexpr int kMbMaxTextWidth = 420;

// Lives on MessageBox's stack for the whole modal loop and is reached through the window data set
// at InitDialog; textX, textY and lineHeight are worked out once, so Paint only draws.
struct MessageBoxData {
    std::vector<std::string> lines;
    uint32_t style;
    int textX, textY, lineHeight;
};

// Splits at newlines and wraps at spaces so that no line is wider than maxWidth.
std::vector<std::string> WrapText(std::string_view text, int maxWidth) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= test means empty text, or text ending in a newline, still gives a final empty line;
    // for example "a\n" gives "a" and "".
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view para = text.substr(start, nl - start);
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
            size_t sp = para.find(' ', i);
            if (sp == std::string_view::npos) sp = para.size();
            const std::string word(para.substr(i, sp - i));
            const std::string candidate = line.empty() ? word : line + " " + word;
            // A line breaks only when it already holds a word, so a word wider than maxWidth stays
            // whole on its own line. Runs of spaces give empty words, which are kept.
            if (!line.empty() && MeasureText(DialogFont(), candidate) > maxWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            i = sp + 1;
        }
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

// The message box symbols, drawn from their geometry so they scale and need no resources.
void DrawSymbol(const Canvas& c, int x, int y, uint32_t icon) {
    // Each pixel is tested by the offset of its centre from the icon centre, so fx and fy run from
    // -15.5 to 15.5.
    const int n = kMbIconSize;
    for (int py = 0; py < n; ++py) {
        for (int px = 0; px < n; ++px) {
            const float fx = static_cast<float>(px) + 0.5f - n / 2.0f, fy = static_cast<float>(py) + 0.5f - n / 2.0f;
            Color col{0, 0, 0, 0};
            if (icon == kMbIconWarning) {
                // Triangle pointing up, with an exclamation mark.
                const float t = (static_cast<float>(py) + 0.5f) / n;
                // The half-width at row py is t*n/2: row 15 has t = 0.484 and a half-width of 7.75
                // pixels. The first and last rows stay empty.
                if (std::fabs(fx) <= t * n / 2.0f && py >= 1 && py < n - 1) col = Rgb(250, 200, 40);
                // The mark is four pixels wide: a bar in rows 10 to 21 and a dot in rows 24 to 26,
                // drawn over the yellow.
                if (std::fabs(fx) < 1.6f && ((py >= 10 && py < 22) || (py >= 24 && py < 27))) col = kBlack;
            } else {
                // The other symbols are a disc out to a distance of 15.5. The error symbol adds a
                // white X along both diagonals, cut off at |fx| < 8.5, and the information symbol
                // adds a white bar and dot.
                const float d = std::sqrt(fx * fx + fy * fy);
                if (d <= n / 2.0f - 0.5f) col = icon == kMbIconError ? Rgb(210, 40, 40) : Rgb(40, 110, 210);
                if (col.a && icon == kMbIconError && (std::fabs(fx - fy) < 2.2f || std::fabs(fx + fy) < 2.2f) &&
                    std::fabs(fx) < 8.5f)
                    col = kWhite;
                if (col.a && icon == kMbIconInformation && std::fabs(fx) < 1.8f &&
                    ((py >= 6 && py < 10) || (py >= 12 && py < 26)))
                    col = kWhite;
            }
            // Transparent pixels are skipped, so the dialog background shows around the shapes.
            if (col.a) SetPixel(c, Point{x + px, y + py}, col);
        }
    }
}

// data is null until InitDialog stores the lParam; the Paint and Command cases rely on InitDialog
// having come first.
intptr_t MessageBoxProc(Win w, Msg m, WParam wp, LParam lp) {
    auto* data = static_cast<MessageBoxData*>(GetWindowData(w));
    switch (m) {
    case Msg::InitDialog: SetWindowData(w, reinterpret_cast<void*>(lp)); return 1;
    case Msg::Paint: {
        const Canvas& c = *reinterpret_cast<Canvas*>(wp);
        // The high nibble of style selects the symbol and the low nibble selects the buttons.
        const uint32_t icon = data->style & 0xF0;
        if (icon) DrawSymbol(c, kMbMargin, kMbMargin, icon);
        int y = data->textY;
        for (const std::string& line : data->lines) {
            DrawText(c, DialogFont(), data->textX, y, line, kBlack);
            y += data->lineHeight;
        }
        return 1;
    }
    case Msg::Command: {
        int id = LoWord(wp);
        const uint32_t buttons = data->style & 0x0F;
        if (id == kIdCancel && buttons == kMbOk) id = kIdOk;  // Escape on a lone OK is OK
        if (id == kIdCancel && buttons == kMbYesNo) return 1; // a yes/no question must be answered
        // Any other id, including Yes, No and OK, ends the dialog and becomes its result.
        EndDialog(w, id);
        return 1;
    }
    default: return 0;
    }
}

} // namespace

// Sizes the box from its wrapped text: the body is as tall as the text or the symbol, whichever is
// taller, and the buttons sit under it, 16 pixels lower.
intptr_t MessageBox(Win owner, std::string_view text, std::string_view caption, uint32_t style) {
    // Returns kDialogFailed, without opening a window, when the desktop cannot start.
    if (!EnsureStarted()) return kDialogFailed;
    MessageBoxData data;
    data.style = style;
    data.lines = WrapText(text, kMbMaxTextWidth);
    // Adds two pixels of spacing between lines.
    data.lineHeight = GetTextMetrics(DialogFont()).height + 2;
    const bool icon = (style & 0xF0) != 0;
    data.textX = kMbMargin + (icon ? kMbIconSize + 12 : 0);
    int textW = 0;
    for (const auto& l : data.lines) textW = std::max(textW, MeasureText(DialogFont(), l));
    const int textH = static_cast<int>(data.lines.size()) * data.lineHeight;
    const int bodyH = std::max(textH, icon ? kMbIconSize : 0);
    // Centres the text beside a taller symbol: with a lineHeight of 16, one line gives textH 16
    // and bodyH 32, so textY = 12 + 8 = 20.
    data.textY = kMbMargin + (bodyH - textH) / 2;

    struct ButtonSpec {
        int id;
        const char* text;
    };
    std::vector<ButtonSpec> buttons;
    // Any other button code falls back to a single OK.
    switch (style & 0x0F) {
    case kMbOkCancel: buttons = {{kIdOk, "OK"}, {kIdCancel, "Cancel"}}; break;
    case kMbYesNo: buttons = {{kIdYes, "Yes"}, {kIdNo, "No"}}; break;
    default: buttons = {{kIdOk, "OK"}}; break;
    }
    // Buttons are 75 pixels wide with 8 between them, so two buttons take 2 * 83 - 8 = 158 pixels.
    const int buttonsW = static_cast<int>(buttons.size()) * (kMbButtonW + 8) - 8;
    // The box is as wide as the text or as the buttons plus margins, whichever is larger.
    const int width = std::max(data.textX + textW + kMbMargin, buttonsW + 2 * kMbMargin);
    const int height = kMbMargin + bodyH + 16 + kMbButtonH + kMbMargin;
    std::vector<ControlTemplate> controls;
    // Buttons are right-aligned along the bottom margin; the first is the default button, so Enter
    // gives OK or Yes.
    int x = width - kMbMargin - buttonsW;
    for (size_t i = 0; i < buttons.size(); ++i, x += kMbButtonW + 8)
        controls.push_back({ControlClass::PushButton, buttons[i].id, x, height - kMbMargin - kMbButtonH, kMbButtonW,
                            kMbButtonH, buttons[i].text, kVisible | kTabStop | (i == 0 ? kDefaultButton : 0u)});
    // The caption is copied into a string so its c_str stays valid while DialogBox runs.
    const std::string title(caption);
    const DialogTemplate tpl{title.c_str(), width, height, kSystemMenu, controls};
    // data stays alive on this stack through the modal loop, which is what lets it travel as a raw
    // pointer.
    return DialogBox(tpl, owner, MessageBoxProc, reinterpret_cast<LParam>(&data));
}

// ============================== file dialogs ==============================

namespace {

// std::tolower of a plain char is undefined for bytes of 0x80 and up.
char Lower(char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); }

} // namespace

// Tests name against semicolon-separated patterns without regard to case; for example
// "*.png;*.jpg" matches "Photo.JPG". Empty patterns are skipped, so an empty list matches nothing.
bool MatchesPattern(std::string_view name, std::string_view patterns) {
    // Classic wildcard match with one backtrack point for '*'.
    auto match = [&](std::string_view p, std::string_view s) {
        // star remembers the last '*' and mark how much of s it has absorbed. On a mismatch the
        // star takes one more character and matching resumes after it, which is how "a*c" matches
        // "abbc".
        size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
        while (si < s.size()) {
            if (pi < p.size() && (p[pi] == '?' || Lower(p[pi]) == Lower(s[si])))
                ++pi, ++si;
            else if (pi < p.size() && p[pi] == '*')
                star = pi++, mark = si;
            else if (star != std::string_view::npos)
                pi = star + 1, si = ++mark;
            else
                return false;
        }
        while (pi < p.size() && p[pi] == '*') ++pi;
        // Trailing stars match an empty remainder, so "abc*" matches "abc".
        return pi == p.size();
    };
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string_view::npos) end = patterns.size();
        std::string_view p = patterns.substr(start, end - start);
        // "*.*" means every file, with or without a dot, as on the desktop OS.
        if (p == "*.*" || p == "*" || (!p.empty() && match(p, name))) return true;
        start = end + 1;
    }
    return false;
}

namespace {

// The up button, file list, name box and type box reuse the kFile...Id constants, so an extension
// hook can address those controls by these ids.
enum FileDialogIds {
    kIdLookInLabel = 1090,
    kIdFolder = 1091,
    kIdUp = kFileUpId,
    kIdFileList = kFileListId,
    kIdNameLabel = 1093,
    kIdFileName = kFileNameId,
    kIdTypeLabel = 1089,
    kIdFileType = kFileTypeId,
};

// Size of the standard area; LayOutExtension makes the placeholder exactly this size.
constexpr int kStdWidth = 460, kStdHeight = 300;

// The standard controls, in pixels relative to the standard area.
constexpr ControlTemplate kFileControls[] = {
    {ControlClass::Static, kIdLookInLabel, 8, 11, 60, 14, "Look in:", kVisible},
    {ControlClass::Static, kIdFolder, 70, 8, 340, 20, "", kVisible | kSunken},
    {ControlClass::PushButton, kIdUp, 416, 7, 36, 22, "Up", kVisible | kTabStop},
    {ControlClass::ListBox, kIdFileList, 8, 36, 444, 198, "", kVisible | kTabStop},
    {ControlClass::Static, kIdNameLabel, 8, 245, 70, 14, "File name:", kVisible},
    {ControlClass::Edit, kIdFileName, 80, 242, 290, 20, "", kVisible | kTabStop | kBorder},
    {ControlClass::PushButton, kIdOk, 380, 240, 72, 23, "Open", kVisible | kTabStop | kDefaultButton},
    {ControlClass::Static, kIdTypeLabel, 8, 273, 70, 14, "Files of type:", kVisible},
    {ControlClass::Combo, kIdFileType, 80, 270, 290, 18, "", kVisible | kTabStop},
    {ControlClass::PushButton, kIdCancel, 380, 268, 72, 23, "Cancel", kVisible | kTabStop},
};

struct Entry {
    std::string name;
    bool folder;
};

// Owned by RunFileDialog's stack frame and reached through window data. request is borrowed,
// entries matches the list box row for row, and extension is the child dialog or 0.
struct FileDialogState {
    const FileDialogRequest* request;
    FileDialogResult result;
    fs::path folder;
    std::vector<Entry> entries;
    Win extension = 0;
};

FileDialogState* StateOf(Win dialog) { return static_cast<FileDialogState*>(GetWindowData(dialog)); }

// The result always ends in one slash: "/home" gives "/home/", and an empty path gives "/".
std::string FolderText(const fs::path& p) {
    std::string s = p.string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Sends Notify with the code packed by MakeWParam; without an extension, nothing is sent.
void NotifyHook(Win dialog, FileDialogNotify code) {
    FileDialogState* st = StateOf(dialog);
    if (st->extension) SendMessage(st->extension, Msg::Notify, MakeWParam(0, code), 0);
}

void ListFolder(Win dialog) {
    FileDialogState* st = StateOf(dialog);
    const Win list = GetDlgItem(dialog, kIdFileList);
    // A selection outside the filter list, such as -1 when there are no filters, lists every file.
    const int filter = ComboGetSelection(GetDlgItem(dialog, kIdFileType));
    const auto& filters = st->request->filters;
    const std::string pattern =
        filter >= 0 && filter < static_cast<int>(filters.size()) ? filters[static_cast<size_t>(filter)].pattern : "*";
    std::vector<Entry> folders, files;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and a read error stops the listing with
    // the entries read so far.
    for (fs::directory_iterator it(st->folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Names starting with a dot are left out; folders are listed whatever the filter.
        if (name.empty() || name[0] == '.') continue;
        std::error_code ec2;
        if (it->is_directory(ec2))
            folders.push_back({name, true});
        else if (MatchesPattern(name, pattern))
            files.push_back({name, false});
    }
    // Names are ordered without regard to case, with folders placed before files.
    auto byName = [](const Entry& a, const Entry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return Lower(x) < Lower(y); });
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    st->entries.clear();
    // A ".." entry goes first everywhere except at the root, and it also occupies a row in entries
    // so indices stay aligned.
    if (st->folder.has_parent_path() && st->folder != st->folder.root_path()) st->entries.push_back({"..", true});
    st->entries.insert(st->entries.end(), folders.begin(), folders.end());
    st->entries.insert(st->entries.end(), files.begin(), files.end());
    ListReset(list);
    // Folders are shown with a trailing slash; each row's index is the same index into entries.
    for (const Entry& e : st->entries) ListAddString(list, e.folder ? e.name + "/" : e.name);
    SetWindowText(GetDlgItem(dialog, kIdFolder), " " + FolderText(st->folder));
    // The extension is told about every refill, including one caused by a change of filter.
    NotifyHook(dialog, kFileFolderChanged);
}

void ChangeFolder(Win dialog, const fs::path& to) {
    std::error_code ec;
    // weakly_canonical resolves ".." and links in the part of the path that exists; on error the
    // path is kept as given.
    fs::path canonical = fs::weakly_canonical(to, ec);
    if (ec) canonical = to;
    StateOf(dialog)->folder = canonical;
    ListFolder(dialog);
}

std::string SelectedPath(Win dialog) {
    FileDialogState* st = StateOf(dialog);
    const int sel = ListGetSelection(GetDlgItem(dialog, kIdFileList));
    if (sel < 0 || sel >= static_cast<int>(st->entries.size())) return {};
    const Entry& e = st->entries[static_cast<size_t>(sel)];
    // ".." gives the parent folder with a trailing slash; any other entry gives the folder joined
    // with its name.
    return e.name == ".." ? FolderText(st->folder.parent_path()) : (st->folder / e.name).string();
}

// OK, Enter or a double-click on a file: navigate, or check the name and finish.
void Accept(Win dialog) {
    FileDialogState* st = StateOf(dialog);
    const FileDialogRequest& req = *st->request;
    std::string name = GetWindowText(GetDlgItem(dialog, kIdFileName));
    // Leading and trailing spaces are trimmed, and a name of spaces only becomes empty.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // With no name typed, Accept only opens a selected folder; a selected file, or no selection,
    // does nothing.
    if (name.empty()) {
        const int sel = ListGetSelection(GetDlgItem(dialog, kIdFileList));
        if (sel >= 0 && st->entries[static_cast<size_t>(sel)].folder) {
            const Entry e = st->entries[static_cast<size_t>(sel)];
            ChangeFolder(dialog, e.name == ".." ? st->folder.parent_path() : st->folder / e.name);
        }
        return;
    }
    // A relative name is taken inside the folder being shown.
    fs::path path = fs::path(name).is_absolute() ? fs::path(name) : st->folder / name;
    std::error_code ec;
    // A typed folder name opens that folder and clears the name box instead of finishing.
    if (fs::is_directory(path, ec)) {
        SetWindowText(GetDlgItem(dialog, kIdFileName), "");
        ChangeFolder(dialog, path);
        return;
    }
    // Save appends the default extension only when the name has none: "report" becomes
    // "report.txt" for a defaultExt of "txt".
    if (req.save && !req.defaultExt.empty() && !path.has_extension()) path += "." + req.defaultExt;
    const std::string shown = path.filename().string();
    if (!fs::is_directory(path.parent_path(), ec)) {
        MessageBox(dialog, path.parent_path().string() + "\nThis folder does not exist.", req.title,
                   kMbOk | kMbIconWarning);
        return;
    }
    const bool exists = fs::exists(path, ec);
    // Replacing a file asks Yes/No, and any answer but Yes keeps the dialog open.
    if (req.save && exists && req.overwritePrompt &&
        MessageBox(dialog, shown + " already exists.\nDo you want to replace it?", req.title,
                   kMbYesNo | kMbIconWarning) != kIdYes)
        return;
    // For opening with mustExist, only a regular file passes.
    if (!req.save && req.mustExist && !fs::is_regular_file(path, ec)) {
        MessageBox(dialog, shown + "\nFile not found.\nCheck the file name and try again.", req.title,
                   kMbOk | kMbIconWarning);
        return;
    }
    // The result is stored in the state before EndDialog; RunFileDialog returns it only when the
    // dialog ends with OK.
    st->result.confirmed = true;
    st->result.path = path.lexically_normal().string();
    st->result.fileName = shown;
    st->result.folder = FolderText(path.parent_path().lexically_normal());
    EndDialog(dialog, kIdOk);
}

// Moves the standard controls to `origin` and makes room for them in the extension:
// controls right of the placeholder move right, controls below it move down.
void LayOutExtension(Win dialog, Win ext, int placeholderId) {
    const Win placeholder = GetDlgItem(ext, placeholderId);
    // With no placeholder, p is an empty rect at 0,0, so every extension control moves 460 right
    // and 300 down and the standard controls stay at the top left.
    const Rect p = placeholder ? GetWindowRect(placeholder) : Rect{0, 0, 0, 0};
    // dx and dy are how far the placeholder must grow to hold the standard area: a 200x100
    // placeholder gives dx 260 and dy 200, and a larger one gives 0.
    const int dx = std::max(0, kStdWidth - p.Width()), dy = std::max(0, kStdHeight - p.Height());
    WindowRec* e = Rec(ext);
    for (Win c : e->children) {
        if (c == placeholder) continue;
        Rect r = GetWindowRect(c);
        // A control wholly past the right edge shifts by dx and one wholly below shifts by dy; a
        // control past both edges shifts both ways.
        if (r.left >= p.right) r = r.Offset(dx, 0);
        if (r.top >= p.bottom) r = r.Offset(0, dy);
        MoveWindow(c, r);
    }
    if (placeholder) {
        MoveWindow(placeholder, Rect::FromSize(p.left, p.top, kStdWidth, kStdHeight));
        // The placeholder only reserves the space and is hidden.
        ShowWindow(placeholder, false);
    }
    const Rect er = GetWindowRect(ext);
    MoveWindow(ext, Rect::FromSize(0, 0, er.Width() + dx, er.Height() + dy));
    WindowRec* d = Rec(dialog);
    // The standard controls move from their template positions to the placeholder's origin.
    for (Win c : d->children)
        if (c != ext) MoveWindow(c, GetWindowRect(c).Offset(p.left, p.top));
    // The extension lies underneath the standard controls.
    std::erase(d->children, ext);
    d->children.insert(d->children.begin(), ext);
    const Rect top = GetWindowRect(dialog);
    // The dialog grows to fit the enlarged extension and never becomes smaller than the standard
    // area.
    MoveWindow(dialog, Rect::FromSize(top.left, top.top, std::max(kStdWidth, er.Width() + dx),
                                      std::max(kStdHeight, er.Height() + dy)));
}

// The extension runs under its own procedure, the request's hook, so this procedure handles only
// the standard controls.
intptr_t FileDialogProc(Win w, Msg m, WParam wp, LParam lp) {
    switch (m) {
    case Msg::InitDialog: {
        auto* st = reinterpret_cast<FileDialogState*>(lp);
        SetWindowData(w, st);
        const FileDialogRequest& req = *st->request;
        if (req.save) SetWindowText(GetDlgItem(w, kIdOk), "Save");
        const Win types = GetDlgItem(w, kIdFileType);
        for (const FileFilter& f : req.filters) ComboAddString(types, f.description);
        // With no filters the type box has no selection, and ListFolder falls back to "*".
        ComboSetSelection(types, req.filters.empty() ? -1 : 0);
        EditSetLimit(GetDlgItem(w, kIdFileName), 259);
        if (req.extension) {
            // The extension is created from the request's template as a child with no procedure
            // and only gets the hook after layout, so the hook's InitDialog sees the final
            // positions.
            const Win ext = CreateDialogWindow(*req.extension, w, nullptr, 0);
            st->extension = ext;
            LayOutExtension(w, ext, req.extensionPlaceholder);
            Rec(ext)->proc = req.hook;
            if (req.hook) req.hook(ext, Msg::InitDialog, 0, req.hookParam);
        }
        CentreOverOwner(w, req.owner);
        std::error_code ec;
        fs::path start = req.initialDir.empty() ? fs::current_path(ec) : fs::path(req.initialDir);
        std::string name = req.fileName;
        // A fileName containing a slash sets the starting folder from its directory part and
        // leaves only the last part in the name box.
        if (name.find('/') != std::string::npos) {
            const fs::path given(name);
            start = given.parent_path();
            name = given.filename().string();
        }
        // A start folder that does not exist falls back to the working directory.
        if (!fs::is_directory(start, ec)) start = fs::current_path(ec);
        ChangeFolder(w, fs::absolute(start, ec));
        SetWindowText(GetDlgItem(w, kIdFileName), name);
        SetFocus(GetDlgItem(w, kIdFileName));
        EditSetSelection(GetDlgItem(w, kIdFileName), 0, -1);
        return 0;
    }
    case Msg::Command: {
        const int id = LoWord(wp), code = HiWord(wp);
        if (id == kIdOk && code == kClicked)
            Accept(w);
        else if (id == kIdCancel && code == kClicked)
            EndDialog(w, kIdCancel);
        else if (id == kIdUp && code == kClicked)
            ChangeFolder(w, StateOf(w)->folder.parent_path());
        else if (id == kIdFileType && code == kSelectionChanged)
            ListFolder(w);
        else if (id == kIdFileList && code == kSelectionChanged) {
            FileDialogState* st = StateOf(w);
            const int sel = ListGetSelection(GetDlgItem(w, kIdFileList));
            // Selecting a file copies its name into the name box; selecting a folder leaves the
            // box unchanged.
            if (sel >= 0 && !st->entries[static_cast<size_t>(sel)].folder)
                SetWindowText(GetDlgItem(w, kIdFileName), st->entries[static_cast<size_t>(sel)].name);
            NotifyHook(w, kFileSelectionChanged);
        } else if (id == kIdFileList && code == kDoubleClicked) {
            FileDialogState* st = StateOf(w);
            const int sel = ListGetSelection(GetDlgItem(w, kIdFileList));
            // A double-click that leaves no selection is ignored.
            if (sel < 0) return 1;
            const Entry e = st->entries[static_cast<size_t>(sel)];
            if (e.folder)
                ChangeFolder(w, e.name == ".." ? st->folder.parent_path() : st->folder / e.name);
            else
                Accept(w);
        }
        return 1;
    }
    default: return 0;
    }
}

} // namespace

// Any dialog result other than kIdOk gives a default-constructed FileDialogResult.
FileDialogResult RunFileDialog(const FileDialogRequest& request) {
    FileDialogState st{&request, {}, {}, {}, 0};
    const DialogTemplate tpl{request.title.c_str(), kStdWidth, kStdHeight, kSystemMenu, kFileControls};
    const intptr_t r = DialogBox(tpl, request.owner, FileDialogProc, reinterpret_cast<LParam>(&st));
    if (r != kIdOk) return FileDialogResult{};
    return st.result;
}

// For hook code: takes the hook window's parent as the file dialog and returns the selected
// entry's path. It returns empty when that parent is not a dialog run by FileDialogProc, or when
// nothing is selected.
std::string FileDialogSelectedPath(Win hookWindow) {
    const Win dialog = GetParent(hookWindow);
    if (!dialog || !StateOf(dialog) || Rec(dialog)->proc != FileDialogProc) return {};
    return SelectedPath(dialog);
}

// ============================== colour chooser ==============================

namespace {

// Swatch grid geometry: eight columns of 22x18 cells with 4 pixels between them.
constexpr int kSwatchW = 22, kSwatchH = 18, kSwatchGap = 4;
constexpr int kGridLeft = 10, kGridTop = 28, kCustomTop = 214;
enum ColourIds { kIdRed = 700, kIdGreen, kIdBlue, kIdAddCustom, kIdRedLabel, kIdGreenLabel, kIdBlueLabel };

constexpr ControlTemplate kColourControls[] = {
    {ControlClass::Static, 0, 10, 8, 200, 16, "Basic colours:", kVisible},
    {ControlClass::Static, 0, 10, 194, 200, 16, "Custom colours:", kVisible},
    {ControlClass::Static, kIdRedLabel, 232, 100, 40, 16, "Red:", kVisible | kTextRight},
    {ControlClass::Edit, kIdRed, 278, 98, 40, 20, "", kVisible | kTabStop | kBorder | kDigitsOnly},
    {ControlClass::Static, kIdGreenLabel, 232, 126, 40, 16, "Green:", kVisible | kTextRight},
    {ControlClass::Edit, kIdGreen, 278, 124, 40, 20, "", kVisible | kTabStop | kBorder | kDigitsOnly},
    {ControlClass::Static, kIdBlueLabel, 232, 152, 40, 16, "Blue:", kVisible | kTextRight},
    {ControlClass::Edit, kIdBlue, 278, 150, 40, 20, "", kVisible | kTabStop | kBorder | kDigitsOnly},
    {ControlClass::PushButton, kIdAddCustom, 232, 184, 130, 23, "Add to custom colours", kVisible | kTabStop},
    {ControlClass::PushButton, kIdOk, 212, 272, 72, 23, "OK", kVisible | kTabStop | kDefaultButton},
    {ControlClass::PushButton, kIdCancel, 290, 272, 72, 23, "Cancel", kVisible | kTabStop},
};

// Lives on ChooseColour's stack. custom points at the caller's 16 colours or at a local fallback,
// and additions are written straight into it, so the caller's array changes even if the dialog is
// cancelled.
struct ColourState {
    Color current;
    Color* custom;
    Color basic[48];
    // nextCustom cycles from 0 to 15, so the seventeenth addition overwrites the first slot.
    int nextCustom = 0;
    bool writing = false; // our own writes into the edit boxes are not user input
};

// HSV to RGB with h in degrees and s and v from 0 to 1. For h 30, s 1, v 1: c = 1, hp = 0.5 and x
// = 0.5, which gives Rgb(255, 128, 0).
Color FromHsv(float h, float s, float v) {
    const float c = v * s, hp = h / 60.0f, x = c * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f));
    float r = 0, g = 0, b = 0;
    if (hp < 1)
        r = c, g = x;
    else if (hp < 2)
        r = x, g = c;
    else if (hp < 3)
        g = c, b = x;
    else if (hp < 4)
        g = x, b = c;
    else if (hp < 5)
        r = x, b = c;
    else
        r = c, b = x;
    const float m = v - c;
    auto u8 = [](float f) { return static_cast<uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return Rgb(u8(r + m), u8(g + m), u8(b + m));
}

// Index i sits in column i % 8 and row i / 8, so index 9 lands at x 36, y top + 22.
Rect SwatchRect(int index, int top) {
    return Rect::FromSize(kGridLeft + (index % 8) * (kSwatchW + kSwatchGap),
                          top + (index / 8) * (kSwatchH + kSwatchGap), kSwatchW, kSwatchH);
}

constexpr Rect kPreview = Rect::FromSize(232, 28, 130, 60);

// writing is set around the three writes so that ColourProc ignores the change notifications they
// raise and does not read its own values back as edits.
void WriteChannels(Win w) {
    auto* st = static_cast<ColourState*>(GetWindowData(w));
    st->writing = true;
    SetWindowText(GetDlgItem(w, kIdRed), std::to_string(st->current.r));
    SetWindowText(GetDlgItem(w, kIdGreen), std::to_string(st->current.g));
    SetWindowText(GetDlgItem(w, kIdBlue), std::to_string(st->current.b));
    st->writing = false;
    Invalidate(w, &kPreview);
}

intptr_t ColourProc(Win w, Msg m, WParam wp, LParam lp) {
    // st is null before InitDialog; every other case relies on it being set.
    auto* st = static_cast<ColourState*>(GetWindowData(w));
    switch (m) {
    case Msg::InitDialog: {
        st = reinterpret_cast<ColourState*>(lp);
        SetWindowData(w, st);
        // Rows 0 to 4 run from pale to dark, with saturation rising and then value falling; the
        // sixth row is a grey ramp.
        const float hues[8] = {0, 30, 60, 120, 180, 210, 270, 320};
        const float sv[5][2] = {{0.35f, 1}, {0.7f, 1}, {1, 1}, {1, 0.7f}, {1, 0.45f}};
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 8; ++col) st->basic[row * 8 + col] = FromHsv(hues[col], sv[row][0], sv[row][1]);
        for (int col = 0; col < 8; ++col) {
            // col * 255 / 7 gives 0, 36, 72 and so on up to 255 for the eight greys.
            const auto g = static_cast<uint8_t>(col * 255 / 7);
            st->basic[40 + col] = Rgb(g, g, g);
        }
        // Three digits allow up to 999; anything above 255 is clamped when it is read.
        for (int id : {kIdRed, kIdGreen, kIdBlue}) EditSetLimit(GetDlgItem(w, id), 3);
        WriteChannels(w);
        return 1;
    }
    case Msg::Paint: {
        const Canvas& c = *reinterpret_cast<Canvas*>(wp);
        auto swatch = [&](const Rect& r, Color col, bool selected) {
            FrameRect(c, r, selected ? kBlack : Rgb(122, 122, 122));
            FillRect(c, r.Inset(1), col);
            if (selected) FrameRect(c, r.Inset(-2), kBlack);
        };
        // A basic swatch is outlined only when it equals the current colour exactly, so a typed
        // colour that is not in the grid marks none.
        for (int i = 0; i < 48; ++i) swatch(SwatchRect(i, kGridTop), st->basic[i], st->basic[i] == st->current);
        for (int i = 0; i < 16; ++i) swatch(SwatchRect(i, kCustomTop), st->custom[i], false);
        FrameRect(c, kPreview, kBlack);
        FillRect(c, kPreview.Inset(1), st->current);
        return 1;
    }
    case Msg::LButtonDown: {
        const Point p = UnpackPoint(lp);
        // Indices 0 to 47 are the basic grid and 48 to 63 the custom row; a click outside every
        // swatch does nothing.
        for (int i = 0; i < 64; ++i) {
            const Rect r = i < 48 ? SwatchRect(i, kGridTop) : SwatchRect(i - 48, kCustomTop);
            if (!r.Contains(p)) continue;
            st->current = i < 48 ? st->basic[i] : st->custom[i - 48];
            WriteChannels(w);
            Invalidate(w);
            return 1;
        }
        return 1;
    }
    case Msg::Command: {
        const int id = LoWord(wp), code = HiWord(wp);
        if (code == kEditChanged && !st->writing && (id == kIdRed || id == kIdGreen || id == kIdBlue)) {
            const std::string t = GetWindowText(GetDlgItem(w, id));
            // Empty text counts as 0 and larger values are capped, so "300" gives 255.
            const auto v = static_cast<uint8_t>(std::min(255, t.empty() ? 0 : std::atoi(t.c_str())));
            (id == kIdRed ? st->current.r : id == kIdGreen ? st->current.g : st->current.b) = v;
            Invalidate(w);
        } else if (id == kIdAddCustom && code == kClicked) {
            // Custom colours are written in a ring that replaces the oldest slot.
            st->custom[st->nextCustom] = st->current;
            st->nextCustom = (st->nextCustom + 1) % 16;
            Invalidate(w);
        } else if ((id == kIdOk || id == kIdCancel) && code == kClicked) {
            EndDialog(w, id);
        }
        return 1;
    }
    default: return 0;
    }
}

} // namespace

// Returns a default ColourChoice unless the dialog ends with OK; a null custom uses sixteen white
// slots that are thrown away afterwards.
ColourChoice ChooseColour(Win owner, Color initial, Color custom[16], std::string_view title) {
    Color fallback[16];
    for (Color& c : fallback) c = kWhite;
    ColourState st{};
    // Only the red, green and blue of initial are used.
    st.current = Rgb(initial.r, initial.g, initial.b);
    st.custom = custom ? custom : fallback;
    const std::string t(title);
    const DialogTemplate tpl{t.c_str(), 372, 306, kSystemMenu, kColourControls};
    const intptr_t r = DialogBox(tpl, owner, ColourProc, reinterpret_cast<LParam>(&st));
    if (r != kIdOk) return {};
    return {true, st.current};
}

} // namespace desk

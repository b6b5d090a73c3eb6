/*
 * Draws `ondex sheet`: it loads the filter, lays the user's settings over factory values, and
 * finds the glue parameter and its enumeration in the filter's terminology. The input is shrunk
 * once to a small 8-bit RGB picture. Then each glue mode, from 1 up to the highest number the
 * enumeration lists, runs in place on its own copy of that picture, and the result is drawn into a
 * grid cell with its label underneath. Labels come from the enumeration or, for modes it leaves
 * out, from the module's services. The sheet is written and committed only after every mode has
 * run without error.
 */
#include "app/contact_sheet.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/commands.h"
#include "app/distinct_files.h"
#include "app/filter_host.h"
#include "app/image_io.h"
#include "app/parameter_binding.h"
#include "app/plugin_module.h"
#include "app/terminal_progress.h"
#include "platform/desktop/draw.h"

namespace ondex {

namespace {

// The glue parameter and its enumeration, from the filter's terminology.
struct GlueTerms {
    const TermParameter* parameter = nullptr;
    const TermEnumeration* modes = nullptr;
};

// A missing glue parameter and a parameter whose type names no enumeration both end in the same
// error, since `modes` stays null in either case.
bool FindGlue(const TermEvent& event, const Terminology& terms, GlueTerms* glue, std::string* error) {
    glue->parameter = FindParameter(event, "glue");
    glue->modes = glue->parameter ? terms.FindEnumeration(glue->parameter->type) : nullptr;
    if (!glue->modes) {
        *error = "the filter has no glue enumeration to draw a sheet of";
        return false;
    }
    return true;
}

// The enumeration's item for `mode`, or null for a mode it leaves out.
const TermEnumItem* GlueItem(const GlueTerms& glue, int mode) {
    // Items are matched by the number in their code, not by their position, so the enumeration may
    // list modes out of order or with gaps.
    for (const TermEnumItem& item : glue.modes->items)
        if (CodeNumber(item.code) == mode) return &item;
    return nullptr;
}

// The glue value of `mode` as `--set glue=N` would give it. Modes the enumeration leaves
// out (60 and 61) still have their 'GLnn' code, which the filter accepts.
void PutGlue(const GlueTerms& glue, int mode, Descriptor* d) {
    const TermEnumItem* item = GlueItem(glue, mode);
    // For a mode the enumeration leaves out, the code is built from the mode's two decimal digits,
    // e.g. mode 60 gives 'G','L','6','0' and mode 7 gives 'G','L','0','7'.
    const uint32_t code = item ? item->code : FOURCC('G', 'L', '0' + mode / 10, '0' + mode % 10);
    d->Put(glue.parameter->key, DescriptorValue::Enumerated(glue.parameter->type, code));
}

// `count` is the highest mode number in the enumeration, so gaps below it still get labels.
// Services are asked for at most once, and only when a gap is found. If that request fails, the
// mode is labelled by its number alone, e.g. "60", while a listed mode reads "3 Soft".
std::vector<std::string> Labels(PluginModule& module, const GlueTerms& glue) {
    int count = 0;
    for (const TermEnumItem& item : glue.modes->items) count = std::max(count, CodeNumber(item.code));
    const ModuleServices* services = nullptr;
    bool asked = false;
    std::vector<std::string> labels;
    for (int mode = 1; mode <= count; ++mode) {
        std::string name;
        if (const TermEnumItem* item = GlueItem(glue, mode)) {
            name = item->name;
        } else {
            if (!asked) {
                std::string ignored; // a module without services still gets its sheet
                services = module.Services(&ignored);
                asked = true;
            }
            if (const char* n = services ? services->glueModeName(mode) : nullptr) name = n;
        }
        labels.push_back(name.empty() ? std::to_string(mode) : std::to_string(mode) + " " + name);
    }
    return labels;
}

// Keeps the first three bytes of each 4-byte surface pixel and drops the fourth.
Document SurfaceToDocument(const desk::Surface& s) {
    Document doc;
    doc.width = s.width;
    doc.height = s.height;
    doc.Allocate();
    for (size_t i = 0, n = static_cast<size_t>(s.width) * s.height; i < n; ++i)
        std::copy_n(&s.pixels[i * 4], 3, &doc.pixels[i * 3]);
    return doc;
}

} // namespace

// Terms are asked for only when Event succeeded, so `*error` holds the first failure.
std::vector<std::string> GlueModeLabels(PluginModule& module, std::string* error) {
    const TermEvent* event = module.Event(error);
    const Terminology* terms = event ? module.Terms(error) : nullptr;
    GlueTerms glue;
    if (!terms || !FindGlue(*event, *terms, &glue, error)) return {};
    return Labels(module, glue);
}

Document ShrinkForSheet(Document doc, int longest) {
    ConvertDepth(doc, 8);
    ConvertMode(doc, ColorMode::Rgb);
    const int32_t w = doc.width, h = doc.height;
    const int32_t big = std::max(w, h);
    Document out;
    // The size is scaled to `longest` and rounded to nearest, never below 1. For example, 1000x400
    // with longest 200 gives (1000*200+500)/1000 = 200 by (400*200+500)/1000 = 80.
    out.width = big > longest ? std::max<int32_t>(1, static_cast<int32_t>((int64_t{w} * longest + big / 2) / big)) : w;
    out.height = big > longest ? std::max<int32_t>(1, static_cast<int32_t>((int64_t{h} * longest + big / 2) / big)) : h;
    out.Allocate();
    const size_t stride = doc.PixelBytes();
    // Each output pixel averages the source block [y0,y1) x [x0,x1), and `max(..., y0 + 1)` keeps
    // every block at least one pixel. With h=400 and out.height=80, row 0 covers source rows 0 to
    // 4.
    for (int32_t y = 0; y < out.height; ++y) {
        const int32_t y0 = static_cast<int32_t>(int64_t{y} * h / out.height);
        const int32_t y1 = std::max(y0 + 1, static_cast<int32_t>(int64_t{y + 1} * h / out.height));
        for (int32_t x = 0; x < out.width; ++x) {
            const int32_t x0 = static_cast<int32_t>(int64_t{x} * w / out.width);
            const int32_t x1 = std::max(x0 + 1, static_cast<int32_t>(int64_t{x + 1} * w / out.width));
            uint64_t sum[3] = {0, 0, 0};
            for (int32_t sy = y0; sy < y1; ++sy)
                for (int32_t sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &doc.pixels[(static_cast<size_t>(sy) * w + sx) * stride];
                    const unsigned a = doc.alpha ? p[3] : 255;
                    // Each sample is blended with the background, weighted by alpha, without
                    // dividing. A fully transparent sample adds 240*255 to its channel, which the
                    // division by n (which includes the factor 255) turns back into 240.
                    for (int c = 0; c < 3; ++c) sum[c] += p[c] * a + kSheetBackground[c] * (255 - a);
                }
            const uint64_t n = static_cast<uint64_t>(x1 - x0) * (y1 - y0) * 255;
            uint8_t* q = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 3];
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

int CommandSheet(const CommonOptions& common, const SheetOptions& o) {
    InterruptGuard interrupts(o.output);
    std::string error;
    // Refuses an output path that names the input before anything is loaded or drawn.
    if (!OutputsAreDistinct({{"the input", o.input}}, {{"the output", o.output}}, &error)) return Fail(error);
    std::unique_ptr<PluginModule> module = LoadFilter(common, &error);
    if (!module) return Fail(error);
    const TermEvent* event = module->Event(&error);
    if (!event) return Fail(error);
    const Terminology* terms = module->Terms(&error);
    if (!terms) return Fail(error);
    // Factory values under the user's settings, whatever the last run left.
    Descriptor settings;
    // Lets ApplySettings accept the module's names for glue modes the enumeration leaves out.
    const UnlistedItemName glueNames = [&](int mode) { return GlueModeName(*module, mode); };
    if (!ApplySettings(*event, *terms, o.settings, &settings, &error, glueNames)) return Fail(error);
    GlueTerms glue;
    if (!FindGlue(*event, *terms, &glue, &error)) return Fail(error);
    const std::vector<std::string> labels = Labels(*module, glue);
    const int modeCount = static_cast<int>(labels.size());
    // Zero labels means no enumeration item is numbered 1 or more.
    if (modeCount == 0) return Fail("the filter's glue enumeration names no numbered modes to draw a sheet of");

    Document image;
    if (!ReadInput(o.input, &image, &error)) return Fail(error);
    // The full image is needed only until it is shrunk, not through every mode's run.
    const Document small = ShrinkForSheet(std::move(image), o.size);
    ImageWriter writer;
    // Opening the writer before any filter run means a bad output path fails before the slow
    // per-mode runs start.
    if (!writer.Begin(o.output, &error)) return Fail(error);

    const desk::Font* font = desk::OpenFont({"Arial", kSheetFontHeight, false, false});
    if (!font) return Fail("no font for the labels (fontconfig finds no face for \"Arial\")");
    int cellWidth = small.width;
    // A cell is as wide as the picture or the widest label plus 4 pixels, whichever is larger.
    for (const std::string& label : labels) cellWidth = std::max(cellWidth, desk::MeasureText(font, label) + 4);
    const int columns = std::min(o.columns, modeCount);
    // Rows round up: 62 modes in 8 columns need 8 rows.
    const int rows = (modeCount + columns - 1) / columns;
    const int cellHeight = small.height + kSheetLabelBand;
    desk::Surface sheet;
    // Margins on both sides, and gaps only between cells. For example, 8 columns of 200 pixels
    // give 24 + 1600 + 84 = 1708 pixels.
    sheet.Resize(2 * kSheetMargin + columns * cellWidth + (columns - 1) * kSheetGap,
                 2 * kSheetMargin + rows * cellHeight + (rows - 1) * kSheetGap);
    const desk::Canvas canvas{&sheet, 0, 0, {0, 0, sheet.width, sheet.height}};
    desk::FillRect(canvas, canvas.clip, desk::Rgb(kSheetBackground[0], kSheetBackground[1], kSheetBackground[2]));

    FilterHost host(*module);
    TerminalProgress progress("glue modes");
    for (int mode = 1; mode <= modeCount; ++mode) {
        RunOptions run;
        run.descriptor = settings;
        // Each run starts again from the same settings, and only the glue value differs between
        // modes.
        PutGlue(glue, mode, &*run.descriptor);
        // A fresh copy of the shrunk picture, so that no mode sees another mode's output.
        Document cell = small;
        // A cell that fails is not drawn, so the run may filter it where it lies.
        run.inPlace = true;
        const RunResult result = host.Run(cell, run);
        if (result.result != noErr) {
            progress.Finish();
            // The first failing mode stops the whole sheet. The progress line is finished before
            // the failure is reported.
            return RunStatus(result.result, o.input, " in glue mode " + labels[mode - 1]);
        }
        // Modes fill the grid row by row. With 8 columns, mode 10 goes in column 1 of row 1
        // (counting from 0).
        const int left = kSheetMargin + ((mode - 1) % columns) * (cellWidth + kSheetGap);
        const int top = kSheetMargin + ((mode - 1) / columns) * (cellHeight + kSheetGap);
        // The filtered cell's own width is used for centring.
        desk::DrawPixels(canvas, left + (cellWidth - cell.width) / 2, top, cell.width, cell.height, cell.pixels.data(),
                         static_cast<int>(cell.RowBytes()), 3, 1, 3);
        desk::DrawTextInRect(canvas, font, desk::Rect::FromSize(left, top + cell.height, cellWidth, kSheetLabelBand),
                             labels[mode - 1], desk::kBlack, desk::kAlignCentre | desk::kAlignMiddle);
        progress.Update(mode, modeCount);
    }
    progress.Finish();
    // The output is committed only once it has been written in full.
    if (!writer.Write(SurfaceToDocument(sheet), &error) || !interrupts.CommitOutputs({&writer.File()}, &error))
        return Fail(error);
    PrintWritten({o.output});
    return kExitOk;
}

} // namespace ondex

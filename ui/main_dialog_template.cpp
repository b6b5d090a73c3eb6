// The main dialog's template DISSOLVESANSPARAM: only the child windows with their ids
// and classes; the dialog procedure moves each to its place in the layout table.
#include "ui/control_table.h"
#include "ui/main_dialog.h"

namespace {

using desk::ControlClass;
constexpr uint32_t kRect = 0; // invisible static: a rectangle the dialog paints itself
constexpr uint32_t kEditStyle = desk::kVisible | desk::kTabStop | desk::kBorder | desk::kDigitsOnly;
constexpr uint32_t kButton = desk::kVisible | desk::kTabStop;

constexpr desk::ControlTemplate Edit(int id) { return {ControlClass::Edit, id, 0, 0, 0, 0, "", kEditStyle}; }
constexpr desk::ControlTemplate Shape(int id) { return {ControlClass::Static, id, 0, 0, 0, 0, "", kRect}; }
constexpr desk::ControlTemplate Icon(int id, const char* text) {
    return {ControlClass::IconButton, id, 0, 0, 0, 0, text, kButton};
}

constexpr desk::ControlTemplate kControls[] = {
    // the edit boxes first: Tab walks them in slider order
    Edit(86),
    Edit(91),
    Edit(85),
    Edit(104),
    Edit(92),
    Edit(94),
    Edit(81),
    Edit(93),
    Edit(90),
    Edit(79),
    Edit(83),
    {ControlClass::Combo, kIdGlueCombo, 0, 0, 0, 0, "", kButton},
    Icon(kIdNextGlue, ">"),
    {ControlClass::OwnerDrawButton, kIdSwatch, 0, 0, 0, 0, "", kButton},
    Icon(kIdLoad, "Load"),
    Icon(kIdSave, "Save"),
    Icon(kIdDice, "Dice"),
    Icon(kIdEcce, "Ecce"),
    Icon(kIdUndo, "Undo"),
    Icon(kIdReset, "Reset"),
    Icon(kIdPsd, "PSD"),
    Icon(kIdInfo, "i"),
    Icon(kIdZoomOut, "-"),
    {ControlClass::PushButton, kIdZoom100, 0, 0, 0, 0, "100%", kButton},
    Icon(kIdZoomIn, "+"),
    Icon(kIdGallery, "G"),
    {ControlClass::PushButton, kIdCancelButton, 0, 0, 0, 0, "Cancel", kButton},
    {ControlClass::PushButton, kIdOkButton, 0, 0, 0, 0, "OK", kButton | desk::kDefaultButton},
    {ControlClass::Static, kIdLogo, 0, 0, 0, 0, "", desk::kVisible},
    // labels
    Shape(36),
    Shape(56),
    Shape(38),
    Shape(102),
    Shape(58),
    Shape(62),
    Shape(64),
    Shape(60),
    Shape(54),
    Shape(22),
    Shape(50),
    Shape(kIdGlueLabel),
    Shape(kIdStatus),
    // sliders
    Shape(37),
    Shape(57),
    Shape(39),
    Shape(103),
    Shape(59),
    Shape(63),
    Shape(65),
    Shape(61),
    Shape(55),
    Shape(12),
    Shape(51),
    // the preview pane, the memory-slot square and its dots
    Shape(kIdPreview),
    Shape(kIdSlotPreview),
    Shape(121),
    Shape(122),
    Shape(123),
    Shape(124),
    Shape(125),
    Shape(126),
    Shape(127),
    Shape(128),
    Shape(129),
    Shape(130),
    Shape(131),
    Shape(132),
    Shape(133),
    Shape(134),
    Shape(135),
    Shape(136),
    Shape(137),
    Shape(138),
    Shape(139),
    Shape(140),
    Shape(141),
    Shape(142),
    Shape(143),
    Shape(144),
    Shape(145),
};

} // namespace

const desk::DialogTemplate kDissolveSansParam{"Ondex", 881, 541, desk::kSystemMenu, kControls};

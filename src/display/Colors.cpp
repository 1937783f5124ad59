#include "display/Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>
#include <optional>

namespace {

struct TSystemRole {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

// Indexed by the system colour index; indexes without a palette counterpart are empty.
std::optional<TSystemRole> SystemRole(uint32_t index)
{
    using P = QPalette;
    static const std::array<std::optional<TSystemRole>, 31> roles = {{
        TSystemRole{P::Active, P::Mid},                  // 0 scroll bar
        TSystemRole{P::Active, P::Window},               // 1 desktop
        TSystemRole{P::Active, P::Highlight},            // 2 active caption
        TSystemRole{P::Inactive, P::Highlight},          // 3 inactive caption
        TSystemRole{P::Active, P::Window},               // 4 menu
        TSystemRole{P::Active, P::Base},                 // 5 window
        TSystemRole{P::Active, P::Shadow},               // 6 window frame
        TSystemRole{P::Active, P::WindowText},           // 7 menu text
        TSystemRole{P::Active, P::Text},                 // 8 window text
        TSystemRole{P::Active, P::HighlightedText},      // 9 caption text
        TSystemRole{P::Active, P::Button},               // 10 active border
        TSystemRole{P::Inactive, P::Button},             // 11 inactive border
        TSystemRole{P::Active, P::Mid},                  // 12 application workspace
        TSystemRole{P::Active, P::Highlight},            // 13 highlight
        TSystemRole{P::Active, P::HighlightedText},      // 14 highlight text
        TSystemRole{P::Active, P::Button},               // 15 button face
        TSystemRole{P::Active, P::Dark},                 // 16 button shadow
        TSystemRole{P::Disabled, P::Text},               // 17 grey text
        TSystemRole{P::Active, P::ButtonText},           // 18 button text
        TSystemRole{P::Inactive, P::HighlightedText},    // 19 inactive caption text
        TSystemRole{P::Active, P::Light},                // 20 button highlight
        TSystemRole{P::Active, P::Shadow},               // 21 3-D dark shadow
        TSystemRole{P::Active, P::Midlight},             // 22 3-D light
        TSystemRole{P::Active, P::ToolTipText},          // 23 info text
        TSystemRole{P::Active, P::ToolTipBase},          // 24 info background
        std::nullopt,                                    // 25 unused
        TSystemRole{P::Active, P::Link},                 // 26 hot-tracked item
        TSystemRole{P::Active, P::Highlight},            // 27 active caption gradient
        TSystemRole{P::Inactive, P::Highlight},          // 28 inactive caption gradient
        TSystemRole{P::Active, P::Highlight},            // 29 menu highlight
        TSystemRole{P::Active, P::Window},               // 30 menu bar
    }};
    return index < roles.size() ? roles[index] : std::nullopt;
}

} // namespace

TColor ResolveSystemColor(TColor color)
{
    if ((color & 0xFF000000u) == 0)
        return color;
    const std::optional<TSystemRole> role = SystemRole(color & 0xFFu);
    if (!role)
        return clBlack;
    return FromQColor(QGuiApplication::palette().color(role->Group, role->Role));
}

QColor ToQColor(TColor color)
{
    const TColor plain = ResolveSystemColor(color);
    return QColor(static_cast<int>(plain & 0xFFu), static_cast<int>((plain >> 8) & 0xFFu),
                  static_cast<int>((plain >> 16) & 0xFFu));
}

TColor FromQColor(const QColor& color)
{
    const QRgb rgb = color.rgb();
    return static_cast<TColor>(qRed(rgb)) | static_cast<TColor>(qGreen(rgb)) << 8
        | static_cast<TColor>(qBlue(rgb)) << 16;
}

uint32_t ColorToPixel(TColor color)
{
    const TColor plain = ResolveSystemColor(color);
    return 0xFF000000u | (plain & 0xFFu) << 16 | (plain & 0xFF00u) | (plain >> 16 & 0xFFu);
}

TColor PixelToColor(uint32_t pixel)
{
    return (pixel >> 16 & 0xFFu) | (pixel & 0xFF00u) | (pixel & 0xFFu) << 16;
}

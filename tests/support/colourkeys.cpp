#include "colourkeys.h"

const QVector<ColourKey>& writtenColourKeys()
{
    static const QVector<ColourKey> keys {
        { "color/backcolor", &AppSettings::backcolor },
        { "color/forecolor", &AppSettings::forecolor },
        { "color/hlbackcolor", &AppSettings::hlbackcolor },
        { "color/hlforecolor", &AppSettings::hlforecolor },
        { "color/cursorcolor", &AppSettings::cursorcolor },
        { "color/findcolor", &AppSettings::findcolor },
        { "color/reteralcolor", &AppSettings::reteralcolor },
        { "color/reservecolor", &AppSettings::reservecolor },
        { "color/valuecolor", &AppSettings::valuecolor },
        { "color/funccolor", &AppSettings::funccolor },
        { "color/classcolor", &AppSettings::classcolor },
        { "color/ctrlcolor", &AppSettings::ctrlcolor },
        { "color/lnumforecolor", &AppSettings::lnumforecolor },
        { "color/lnumbackcolor", &AppSettings::lnumbackcolor },
        { "color/fnamecolor", &AppSettings::fnamecolor },
        { "color/commentcolor", &AppSettings::commentcolor },
        { "color/header_backcolor", &AppSettings::header_backcolor },
        { "palette/Window", &AppSettings::paletteWindow },
        { "palette/WindowText", &AppSettings::paletteWindowText },
        { "palette/Base", &AppSettings::paletteBase },
        { "palette/AlternateBase", &AppSettings::paletteAlternateBase },
        { "palette/ToolTipBase", &AppSettings::paletteToolTipBase },
        { "palette/ToolTipText", &AppSettings::paletteToolTipText },
        { "palette/Text", &AppSettings::paletteText },
        { "palette/Button", &AppSettings::paletteButton },
        { "palette/ButtonText", &AppSettings::paletteButtonText },
        { "palette/BrightText", &AppSettings::paletteBrightText },
        { "palette/Link", &AppSettings::paletteLink },
        { "palette/Highlight", &AppSettings::paletteHighlight },
        { "palette/HighlightedText", &AppSettings::paletteHighlightedText },
    };
    return keys;
}

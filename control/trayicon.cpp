/*
 * Keeps the tray icon and its menu in step with the state it is given, and passes the user's
 * choices on as signals without changing the dimming itself. The menu is built once in the
 * constructor and outlives the icon, which show() makes anew. setState() and setShortcutText()
 * store what they get, and updateTexts() then rebuilds every label, check mark and the tooltip
 * from it, so both may be called before there is an icon.
 */
#include "trayicon.h"

#include <QActionGroup>
#include <QImageReader>
#include <QSystemTrayIcon>

namespace {

// As the bar's icons: the format named, so that no image plugin is loaded to guess it.
QIcon programIcon()
{
    QImageReader reader(QStringLiteral(":/icons/noctavel.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

} // namespace

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent)
{
    // Its text depends on the state, so updateTexts() fills it in.
    showHide = addAction(QString(), QStringLiteral("toggle"));
    connect(showHide, &QAction::triggered, this, &TrayIcon::toggleRequested);
    contextMenu.addSeparator();

    auto* modes = new QActionGroup(this);
    // Both modes carry the same shortcut id, as one shortcut switches between them; its keys
    // appear beside each.
    adjust = addAction(QStringLiteral("Adjust mode: move and resize"), QStringLiteral("mode"));
    fixed = addAction(QStringLiteral("Fixed mode: clicks pass through"), QStringLiteral("mode"));
    for (QAction* mode : { adjust, fixed }) {
        mode->setCheckable(true);
        modes->addAction(mode);
    }
    // triggered comes only from the user. toggled would also fire on the setChecked() calls in
    // updateTexts() and ask for a mode nobody chose.
    connect(adjust, &QAction::triggered, this, [this] { emit modeRequested(true); });
    connect(fixed, &QAction::triggered, this, [this] { emit modeRequested(false); });
    contextMenu.addSeparator();

    QAction* darker = addAction(QStringLiteral("Darker"), QStringLiteral("opacityUp"));
    // The same step as the shortcuts take in DimmingControl, which has its own constant; the two
    // are changed together.
    connect(darker, &QAction::triggered, this, [this] { emit opacityStepRequested(5); });
    QAction* lighter = addAction(QStringLiteral("Lighter"), QStringLiteral("opacityDown"));
    connect(lighter, &QAction::triggered, this, [this] { emit opacityStepRequested(-5); });
    // Checked only at the opacity it names; not a group, which always keeps one checked.
    for (int percent : { 30, 50, 70, 90 }) {
        QAction* step = addAction(QStringLiteral("Opacity %1 %").arg(percent));
        step->setCheckable(true);
        connect(step, &QAction::triggered, this, [this, percent] {
            emit opacityRequested(percent);
            // Qt flips the check mark on a click. Choosing 50 % while at 50 % would uncheck it,
            // and no change of state need follow to put it back, so it is set again here.
            updateTexts();
        });
        opacitySteps.insert(percent, step);
    }
    contextMenu.addSeparator();

    connect(addAction(QStringLiteral("About Noctavel")), &QAction::triggered, this,
        &TrayIcon::aboutRequested);
    connect(addAction(QStringLiteral("Quit Noctavel")), &QAction::triggered, this,
        &TrayIcon::quitRequested);
    updateTexts();
}

TrayIcon::~TrayIcon() = default;

QAction* TrayIcon::addAction(const QString& text, const QString& shortcutId)
{
    QAction* action = contextMenu.addAction(text);
    // The bare text is kept apart from the keys, so that each update starts from it and does not
    // append to the last result.
    labels.insert(action, qMakePair(text, shortcutId));
    return action;
}

// Replaces any earlier icon, as when the tray went away and came back. The icon does not own the
// menu, so the menu and its connections carry over.
void TrayIcon::show()
{
    icon = std::make_unique<QSystemTrayIcon>(programIcon());
    icon->setContextMenu(&contextMenu);
    connect(icon.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // Qt tells the second click of a double click as DoubleClick alone: two clicks,
            // however fast, show and hide twice.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                emit toggleRequested();
        });
    // Earlier updates had no icon to give a tooltip to, so it is set before the icon appears.
    updateTexts();
    icon->show();
}

bool TrayIcon::isShown() const
{
    return icon && icon->isVisible();
}

void TrayIcon::setState(bool dimmingShown, bool adjustMode, int opacityPercent)
{
    shown = dimmingShown;
    this->adjustMode = adjustMode;
    opacity = opacityPercent;
    updateTexts();
}

void TrayIcon::setShortcutText(const QString& id, const QString& text)
{
    shortcutTexts.insert(id, text);
    updateTexts();
}

void TrayIcon::updateTexts()
{
    labels[showHide].first
        = shown ? QStringLiteral("Hide the dimming") : QStringLiteral("Show the dimming");
    // A menu shows what follows a tab as the action's shortcut, at the right.
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        // With keys, "Darker" becomes "Darker", a tab and "Ctrl+Alt+F9"; an action without an id
        // or keys shows its bare text.
        const QString keys = shortcutTexts.value(it->second);
        it.key()->setText(keys.isEmpty() ? it->first : it->first + QLatin1Char('\t') + keys);
    }
    adjust->setChecked(adjustMode);
    fixed->setChecked(!adjustMode);
    // At 50 only "Opacity 50 %" is checked; at 55 none is.
    for (auto it = opacitySteps.cbegin(); it != opacitySteps.cend(); ++it)
        it.value()->setChecked(it.key() == opacity);
    if (icon) {
        const QString mode
            = adjustMode ? QStringLiteral("adjust mode") : QStringLiteral("fixed mode");
        icon->setToolTip(QStringLiteral("Noctavel%1: opacity %2 %, %3")
                             .arg(shown ? QString() : QStringLiteral(" (hidden)"))
                             .arg(opacity)
                             .arg(mode));
    }
}

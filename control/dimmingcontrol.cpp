/*
 * Turns key presses and tray menu choices into calls on the bar, and carries the bar's state back
 * to the tray. The constructor only wires signals; start() then asks for the shortcuts, watches
 * the tray and fills the menu. Answers about shortcuts arrive through onBound() and onRefused(),
 * which move each Shortcut between its states. Those states, with the tray's presence, decide in
 * hidingOffered() whether the dimming may be hidden, so whatever takes a way back away must end in
 * keepFindable().
 */
#include "dimmingcontrol.h"

#include "settings/appsettings.h"
#include "windows/noctavelmain.h"
#include "windows/noticebox.h"

#include <QDir>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int opacityStep = 5;

} // namespace

DimmingControl::DimmingControl(
    NoctavelMain& bar, const AppSettings& settings, std::unique_ptr<GlobalShortcuts> shortcuts)
    : bar(bar)
    , iniPath(QDir::toNativeSeparators(settings.iniPath))
    , desktopShortcuts(std::move(shortcuts))
{
    // The keys under [shortcuts], each with the action it stands for.
    this->shortcuts = {
        { QStringLiteral("toggle"), QStringLiteral("Show or hide the dimming"),
            settings.shortcutToggle },
        { QStringLiteral("opacityUp"), QStringLiteral("Dim more (opacity up by 5 %)"),
            settings.shortcutOpacityUp },
        { QStringLiteral("opacityDown"), QStringLiteral("Dim less (opacity down by 5 %)"),
            settings.shortcutOpacityDown },
        { QStringLiteral("mode"), QStringLiteral("Switch between fixed and adjust mode"),
            settings.shortcutMode },
    };
    // Every change the bar announces refreshes the menu, whether it came from here or from the bar
    // itself.
    connect(&bar, &NoctavelMain::dimmingChanged, this, &DimmingControl::updateTray);
    connect(&tray, &TrayIcon::toggleRequested, this, &DimmingControl::toggle);
    connect(&tray, &TrayIcon::modeRequested, this, &DimmingControl::setMode);
    connect(&tray, &TrayIcon::opacityRequested, &bar, &NoctavelMain::setOpacitySliderValue);
    connect(&tray, &TrayIcon::opacityStepRequested, this, &DimmingControl::stepOpacity);
    // Once the menu has closed.
    connect(&tray, &TrayIcon::aboutRequested, &bar, &NoctavelMain::showAbout, Qt::QueuedConnection);
    connect(&tray, &TrayIcon::quitRequested, &bar, &QWidget::close, Qt::QueuedConnection);
    QTimer::singleShot(0, this, &DimmingControl::start);
}

DimmingControl::~DimmingControl() = default;

void DimmingControl::start()
{
    bindShortcuts();
    followTheTray();
    updateTray();
}

// Texts that do not parse are reported here and never reach the desktop. An empty text parses to
// empty keys, so its shortcut stays Off without a notice.
void DimmingControl::bindShortcuts()
{
    QVector<GlobalShortcuts::Request> requests;
    for (Shortcut& shortcut : shortcuts) {
        QString problem;
        if (!KeyCombination::parse(shortcut.text, &shortcut.keys, &problem)) {
            shortcut.state = Shortcut::NotWorking;
            shortcut.shown = shortcut.text + QStringLiteral(" (not understood)");
            say(shortcut, QStringLiteral("\"%1\" is off: %2.").arg(shortcut.text, problem));
        } else if (!shortcut.keys.isEmpty()) {
            shortcut.state = Shortcut::Asked;
            shortcut.shown = shortcut.keys.toString();
            requests.append({ shortcut.id, shortcut.description, shortcut.keys });
        }
    }
    if (requests.isEmpty())
        return;
    if (!desktopShortcuts) {
        for (const GlobalShortcuts::Request& request : qAsConst(requests))
            onRefused(request.id, QStringLiteral("this platform offers no global shortcuts"));
        return;
    }
    // Connected before bind(), which may answer at once; an answer given inside the call would
    // otherwise be lost.
    connect(desktopShortcuts.get(), &GlobalShortcuts::bound, this, &DimmingControl::onBound);
    connect(desktopShortcuts.get(), &GlobalShortcuts::refused, this, &DimmingControl::onRefused);
    connect(desktopShortcuts.get(), &GlobalShortcuts::activated, this, &DimmingControl::perform);
    desktopShortcuts->bind(requests);
}

void DimmingControl::onBound(const QString& id, const QString& keys)
{
    Shortcut* shortcut = find(id);
    if (!shortcut)
        return;
    shortcut->state = Shortcut::Working;
    shortcut->shown = keys;
    // Lets a later failure be said again: a shortcut that worked and then stops, as when a portal
    // session closes, is news to the user.
    shortcut->said = false;
    updateTray();
}

void DimmingControl::onRefused(const QString& id, const QString& reason)
{
    Shortcut* shortcut = find(id);
    if (!shortcut)
        return;
    shortcut->state = Shortcut::NotWorking;
    shortcut->shown = shortcut->keys.toString() + QStringLiteral(" (does not work)");
    say(*shortcut, QStringLiteral("%1 does nothing: %2.").arg(shortcut->keys.toString(), reason));
    updateTray();
    // Comes after the state is set, since hidingOffered() counts the toggle shortcut only while it
    // is Working.
    keepFindable();
}

void DimmingControl::perform(const QString& id)
{
    if (id == QLatin1String("toggle"))
        toggle();
    else if (id == QLatin1String("opacityUp"))
        stepOpacity(opacityStep);
    else if (id == QLatin1String("opacityDown"))
        stepOpacity(-opacityStep);
    else if (id == QLatin1String("mode"))
        bar.switchMode();
}

// Showing is always allowed; hiding is ignored while nothing could bring the dimming back.
void DimmingControl::toggle()
{
    if (bar.dimmingShown() && !hidingOffered())
        return;
    bar.setDimmingShown(!bar.dimmingShown());
}

void DimmingControl::stepOpacity(int step)
{
    bar.setOpacitySliderValue(bar.opacitySliderValue() + step);
}

void DimmingControl::setMode(bool adjust)
{
    // switchMode() flips the mode, so choosing the mode already in force must not reach it. The
    // menu does send that choice, because Qt triggers a checked action of a group again.
    if (adjust != bar.isAdjustMode())
        bar.switchMode();
}

void DimmingControl::followTheTray()
{
    connect(&trayWatch, &TrayWatch::changed, this, [this] {
        const bool present = trayWatch.trayPresent();
        // Only a tray that has come back gets a new icon; a change that leaves it present keeps
        // the one there is.
        if (present && !trayWasPresent)
            tray.show();
        trayWasPresent = present;
        keepFindable();
    });
    trayWatch.start();
    trayWasPresent = trayWatch.trayPresent();
    if (trayWatch.isActive())
        tray.show();
}

bool DimmingControl::hidingOffered() const
{
    if (trayWatch.trayPresent() && tray.isShown())
        return true;
    // Asked is not enough: while the desktop has yet to answer, the keys may still turn out to do
    // nothing.
    const auto toggle = std::find_if(shortcuts.cbegin(), shortcuts.cend(),
        [](const Shortcut& s) { return s.id == QLatin1String("toggle"); });
    return toggle != shortcuts.cend() && toggle->state == Shortcut::Working;
}

void DimmingControl::keepFindable()
{
    if (!bar.dimmingShown() && !hidingOffered())
        bar.setDimmingShown(true);
}

// Queues one line per shortcut until it has worked again. Only the first line starts the timer:
// three refusals in one go give sizes 1, 2 and 3, one timer and a single notice with three lines.
void DimmingControl::say(Shortcut& shortcut, const QString& problem)
{
    if (shortcut.said)
        return;
    shortcut.said = true;
    unsaid << QStringLiteral("%1 under [shortcuts] (%2): %3")
                  .arg(shortcut.id, shortcut.description.toLower(), problem);
    // What failed together is said together.
    if (unsaid.size() == 1)
        QTimer::singleShot(0, this, &DimmingControl::sayWhatFailed);
}

void DimmingControl::sayWhatFailed()
{
    if (unsaid.isEmpty())
        return;
    NoticeBox::show(QStringLiteral("Not every shortcut of Noctavel works; the others do.\n%1\nSet "
                                   "another under [shortcuts] in %2, or an empty one to turn a "
                                   "shortcut off.")
                        .arg(unsaid.join(QLatin1Char('\n')), iniPath),
        &bar, QStringLiteral("shortcut-notice"));
    // Emptying the list also lets the next failure start a timer again, as say() does so only at
    // size 1.
    unsaid.clear();
}

void DimmingControl::updateTray()
{
    tray.setState(bar.dimmingShown(), bar.isAdjustMode(), bar.opacitySliderValue());
    for (const Shortcut& shortcut : qAsConst(shortcuts))
        tray.setShortcutText(shortcut.id, shortcut.shown);
}

// The pointer leads into the vector, which is filled in the constructor and not resized
// afterwards. Null for an id that is not among the four.
DimmingControl::Shortcut* DimmingControl::find(const QString& id)
{
    for (Shortcut& shortcut : shortcuts) {
        if (shortcut.id == id)
            return &shortcut;
    }
    return nullptr;
}

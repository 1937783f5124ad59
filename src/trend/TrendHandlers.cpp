#include "app/MainUnit.h"

#include "app/SettingsKey.h"
#include "app/SettingsStore.h"
#include "trend/TrendWindow.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// A stored size is taken within sane limits; a stored position only when the window's
// top-left corner would lie on a screen, else the window manager places it.
void ApplyTrendPlacement(QWidget& window, const TWindowPlacement& placement)
{
    if (placement.ClientWidth && placement.ClientHeight)
        window.resize(std::clamp(*placement.ClientWidth, 320, 16384), std::clamp(*placement.ClientHeight, 240, 16384));
    if (placement.Left && placement.Top) {
        const QPoint stored(*placement.Left, *placement.Top);
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().contains(stored + QPoint(40, 10))) {
                window.move(stored);
                break;
            }
        }
    }
}

} // namespace

void TMainForm::ConnectTrend()
{
    TrendButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(TrendButton, &QPushButton::clicked, this, &TMainForm::TrendButtonClick);
}

// Opens the trend of the latest run, or brings it to the front.
void TMainForm::TrendButtonClick()
{
    if (!TrendWindow) {
        TrendWindow = new TTrendWindow(History, this);
        TRegistryStore store(FServices.SettingsFile, SettingsKeyName);
        ApplyTrendPlacement(*TrendWindow, LoadTrendPlacement(store));
        TrendWindow->PlacementChanged = [this](const QRect& frame, QSize client) {
            TRegistryStore settings(FServices.SettingsFile, SettingsKeyName);
            WriteTrendPlacement(settings, {client.width(), client.height(), frame.x(), frame.y()});
        };
    }
    TrendWindow->show();
    TrendWindow->raise();
    TrendWindow->activateWindow();
}

#include "publish/PublishHandlers.h"

#include "app/MainUnit.h"
#include "publish/StationPublisher.h"

#include <QLabel>

void ConnectPublisher(TMainForm& form, TStationPublisher& publisher, bool onWindow)
{
    form.RunEvents.Add(&publisher);
    if (!onWindow)
        return;
    auto show = [&form](const QString& text) {
        const QString shown = form.USBReportLabel->text();
        if (!text.isEmpty() && (shown.isEmpty() || shown.startsWith("MQTT: ")))
            form.USBReportLabel->setText(text);
    };
    // Queued to the window's thread; dropped if the window is gone.
    QObject::connect(&publisher, &TStationPublisher::ConnectionChanged, &form, show);
    show(publisher.LastNotice()); // what it said before the window was there

}

#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (what a session or service manager, a closed terminal or Ctrl+C
// send) turned into a signal delivered by the event loop, so that the program ends through its
// normal close, which saves. The handler itself only writes a byte to a pipe.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received();

private:
    void drain();

    QSocketNotifier* notifier = nullptr;
};

#pragma once

#include <QTimer>

// A dialog test whose dialog never closes would wait for the CTest timeout. Created before
// exec(), this closes whatever modal dialog is still open after timeoutMs, so exec() returns and
// the test can fail at once on fired().
class DialogBackstop
{
public:
    explicit DialogBackstop(int timeoutMs = 10000);
    DialogBackstop(const DialogBackstop&) = delete;
    DialogBackstop& operator=(const DialogBackstop&) = delete;

    bool fired() const { return hit; }

private:
    QTimer timer;
    bool hit = false;
};

#include "quillbox/settings/KeyringStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <clocale>
#include <string>

namespace qbx::settings {

namespace {

constexpr const char* kSecretService = "org.freedesktop.secrets";

QString keyOf(const SecretName& name) {
    return QString::fromStdString(name.folder + name.key);
}

// Runs a job and waits for it, at most `wait`. False when it has not finished by then: it is
// then left to delete itself when it does (deleting a job the keyring still answers would crash).
bool finish(QKeychain::Job* job, std::chrono::milliseconds wait) {
    job->setAutoDelete(false);
    bool done = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        job->setAutoDelete(true);
        return false;
    }
    return true;
}

std::string seconds(std::chrono::milliseconds wait) {
    return std::to_string((wait.count() + 999) / 1000);
}

[[noreturn]] void notAnswered(std::chrono::milliseconds wait) {
    throw SecretError("The desktop keyring did not answer within " + seconds(wait) +
                      " seconds (is it locked and waiting for its password?).");
}

// Whether the keyring's default collection is locked. A locked item is not found rather than
// refused (libsecret asks for the unlock password and, with nobody to answer, finds nothing), so
// "not found" is checked against this before the user is told the password is missing.
bool defaultCollectionLocked(std::chrono::milliseconds wait) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(kSecretService, "/org/freedesktop/secrets/aliases/default",
                                       "org.freedesktop.DBus.Properties", "Get");
    m << QString("org.freedesktop.Secret.Collection") << QString("Locked");
    const QDBusMessage r = QDBusConnection::sessionBus().call(
        m, QDBus::Block, int(std::min<long long>(wait.count(), 5000)));
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() &&
           r.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The job's error for the user. QtKeychain's texts name the keyring's reason, never the secret.
[[noreturn]] void failed(const QKeychain::Job& job) {
    const std::string why = job.errorString().toStdString();
    const std::string detail = why.empty() ? std::string(".") : " (" + why + ").";
    switch (job.error()) {
    case QKeychain::EntryNotFound:
        throw SecretError("The desktop keyring does not hold the password" + detail);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        throw SecretError("The desktop keyring is locked or refused access" + detail);
    case QKeychain::NoBackendAvailable:
        throw SecretError("No desktop keyring could be reached" + detail);
    default:
        throw SecretError("The desktop keyring failed" + detail);
    }
}

} // namespace

struct KeyringStore::Application {
    int argc = 1;
    char name[13] = "quillbox-cli";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;

    Application() {
        // Qt sets the C locale from the environment; the program's number formats stay as they
        // were.
        const std::string locale = std::setlocale(LC_ALL, nullptr);
        app = std::make_unique<QCoreApplication>(argc, argv);
        std::setlocale(LC_ALL, locale.c_str());
    }
};

KeyringStore::KeyringStore(std::chrono::milliseconds wait) : wait_(wait) {
    if (!QCoreApplication::instance())
        app_ = std::make_unique<Application>();
}

KeyringStore::~KeyringStore() = default;

bool KeyringStore::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const int timeout = int(std::min<long long>(wait_.count(), 5000));
    auto ask = [&](const char* method) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method);
        if (std::string_view(method) == "NameHasOwner")
            m << QString(kSecretService);
        return bus.call(m, QDBus::Block, timeout);
    };
    const QDBusMessage owned = ask("NameHasOwner");
    if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() &&
        owned.arguments().first().toBool())
        return true;
    const QDBusMessage startable = ask("ListActivatableNames");
    return startable.type() == QDBusMessage::ReplyMessage && !startable.arguments().isEmpty() &&
           startable.arguments().first().toStringList().contains(kSecretService);
}

std::string KeyringStore::read(const SecretName& name) {
    auto* job = new QKeychain::ReadPasswordJob(kKeyringService);
    job->setKey(keyOf(name));
    if (!finish(job, wait_))
        notAnswered(wait_);
    const std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    if (job->error() == QKeychain::EntryNotFound && defaultCollectionLocked(wait_))
        throw SecretError("The desktop keyring is locked.");
    if (job->error() != QKeychain::NoError)
        failed(*job);
    return job->textData().toStdString();
}

void KeyringStore::write(const SecretName& name, const std::string& secret) {
    auto* job = new QKeychain::WritePasswordJob(kKeyringService);
    job->setKey(keyOf(name));
    job->setTextData(QString::fromStdString(secret));
    if (!finish(job, wait_))
        notAnswered(wait_);
    const std::unique_ptr<QKeychain::WritePasswordJob> owned(job);
    if (job->error() != QKeychain::NoError)
        failed(*job);
}

void KeyringStore::erase(const SecretName& name) {
    auto* job = new QKeychain::DeletePasswordJob(kKeyringService);
    job->setKey(keyOf(name));
    if (!finish(job, wait_))
        notAnswered(wait_);
    const std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        failed(*job);
}

} // namespace qbx::settings

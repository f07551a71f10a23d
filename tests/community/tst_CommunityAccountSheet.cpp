// The account sheet's submission against the stand-in backend (its browser
// verification completes after two polls) and the stand-in community service:
// the sign-up checks and what reaches the service, no backend, awaiting
// confirmation, sign-in, refusals, an expired verification, closing the sheet
// while a submission runs; then the sheet itself on the offscreen platform.

#include "client/HttpTransport.h"
#include "community/CommunityAccountSubmission.h"
#include "community/CommunityAccountView.h"
#include "community/CommunityPasswordPolicy.h"
#include "community/CommunityStore.h"
#include "support/CommunityServicePeer.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for each wait. The waits end as soon as their condition holds, so a
// large value costs time only when a test fails.
constexpr int wait = 15000;
// Meets the sign-up password policy: 15 characters with capitals, small letters, digits and a
// symbol. Tests about other failures use it so that the password is not what stops them.
const QString goodPassword = QStringLiteral("Str0ng!Passw0rd");
const QString memberID = QStringLiteral("0b6f3c1e-2a4d-4e5f-8a9b-0c1d2e3f4a5b");
const QString memberEmail = QStringLiteral("member@example.org");
// The error expected when the backend answers a poll for the verification result with the status
// "expired".
const QString expiredText = QStringLiteral("Browser verification expired. Please try again.");

} // namespace

// Two servers take part. `m_backend` runs the browser verification, which a submission starts and
// then polls; `m_service` holds the accounts, and the store calls it with the token the
// verification gave. Checking both request logs shows how far a submission got: a local refusal
// reaches neither, an expired verification only the backend. Both servers run for the whole class,
// while the store and the transport are new for each test.
class CommunityAccountSheetTest : public QObject
{
    Q_OBJECT

    CommunityServicePeer m_service;
    StandInBackend m_backend;
    std::unique_ptr<HttpTransport> m_transport;
    // Shared with the submissions and sheets under test, so a sheet that is closed does not take
    // the store with it.
    std::shared_ptr<CommunityStore> m_store;
    QStringList m_opened; // pages the browser was given
    // Cleared by a test to make the client function return nothing, as when no backend is running.
    bool m_backendUp = true;
    bool m_browserOpens = true; // false: no browser takes the page
    // Counts up over the whole run and is not reset by init(). Accounts stay in the service
    // between tests, so each sign-up needs an address that was not used before.
    int m_emails = 0;

    // The functions read the fixture's flags when they are called, not when this is built, so
    // `m_backendUp` and `m_browserOpens` take effect even if a test changes them later.
    CommunityAccountSubmission::Services services()
    {
        CommunityAccountSubmission::Services s;
        s.client = [this]() -> std::optional<APIClient> {
            if (!m_backendUp)
                return std::nullopt;
            return APIClient(m_backend.base(), m_backend.token());
        };
        s.openBrowser = [this](const QString &url) {
            // The page is recorded even when no browser takes it, so `m_opened` also shows the
            // address that the submission tried to open.
            m_opened.append(url);
            return m_browserOpens;
        };
        // Short, so that the pending replies before a verification passes cost only a few
        // milliseconds.
        s.pollInterval = 5ms;
        return s;
    }

    QString freshEmail() { return QStringLiteral("new%1@example.org").arg(++m_emails); }

    // Runs a submission to its end.
    static bool finish(CommunityAccountSubmission &submission)
    {
        // submit() starts the work and returns; the wait then runs the event loop, which the
        // timers and network replies need. A submission refused by its local checks is already
        // idle, so the wait ends at once. False means that it was still working at the time limit.
        submission.submit();
        return QTest::qWaitFor([&] { return !submission.working(); }, wait);
    }

    QJsonArray signUps() { return m_service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/signup")); }
    QJsonArray signIns() { return m_service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")); }

    // For requests logged by the community service, which keeps a body as text. The backend's log
    // already holds bodies as objects, so the tests read those directly.
    static QJsonObject bodyOf(const QJsonValue &request)
    {
        return QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    }

    // Counts all requests under the verification path, the polls for a result as well as the
    // start. It is meant for checking that there were none; a verification that runs to its end
    // gives more than one.
    int verificationStarts()
    {
        int count = 0;
        for (const QJsonValue &request : m_backend.requests())
            count += request.toObject().value(QStringLiteral("path")).toString().startsWith(
                QStringLiteral("/community/verification/"));
        return count;
    }

private slots:
    void initTestCase()
    {
        // Fixes number and date formats, so that texts and screenshots do not depend on the
        // machine's locale.
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        StandInBackend::Options options;
        // Makes the backend answer "pending" twice before a verification passes, so that each
        // successful run goes through the polling and not just its first reply.
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_VERIFICATION_PENDING"), QStringLiteral("2"));
        QVERIFY2(m_backend.start(options), qPrintable(m_backend.errorString()));
        m_service.seed({{"users", QJsonArray{QJsonObject{{"id", memberID}, {"email", memberEmail},
                                                         {"password", goodPassword}}}},
                        {"profiles", QJsonArray{QJsonObject{{"user_id", memberID}, {"username", "member"}}}}});
    }

    // The servers keep running, so their faults, scripts and logs are cleared here. The
    // confirmation setting goes back to off because awaitingConfirmation turns it on.
    void init()
    {
        m_service.control(QStringLiteral("/__control/clear_scripts"));
        m_service.configure({{"signup_confirm", false}});
        m_service.clearRequests();
        QVERIFY(m_backend.clearFaults());
        QVERIFY(m_backend.clearRequests());
        m_transport = std::make_unique<HttpTransport>();
        // These functions keep nothing: each store starts signed out, and a sign-in in one test
        // cannot be restored in the next.
        CommunityStore::SessionFunctions functions;
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        m_store = std::shared_ptr<CommunityStore>(new CommunityStore(
            m_transport.get(),
            CommunityBackendConfiguration{m_service.base(), m_service.apikey(), QStringLiteral("https://vantrel.studio/")},
            functions));
        m_opened.clear();
        m_backendUp = true;
        m_browserOpens = true;
    }

    void cleanup()
    {
        // Lets go of requests that a failed test left held. Without this the sign-in behind them
        // could not finish, and the wait below would run to its limit.
        if (const int held = m_service.held())
            m_service.release(held);
        // A sign-in can outlive the submission that began it. It has to end before the store and
        // the transport it uses are destroyed.
        QVERIFY(QTest::qWaitFor([this] { return !m_store->isAuthenticating(); }, wait));
        m_store.reset();
        m_transport.reset();
    }

    // The button asks only whether both fields are filled, so "x" will do as a password. Blanks
    // around the address are ignored, but a line break counts as content, and a password is not
    // trimmed at all.
    void submitEnabling_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both filled") << "a@b.c" << "x" << true;
        QTest::newRow("no e-mail") << "" << "x" << false;
        QTest::newRow("spaces and tabs only") << " \t \t" << "x" << false;
        QTest::newRow("a line break is not trimmed") << "\n" << "x" << true;
        QTest::newRow("no password") << "a@b.c" << "" << false;
        QTest::newRow("a password of spaces is a password") << "a@b.c" << "   " << true;
    }

    void submitEnabling()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        CommunityAccountSubmission submission(m_store, CommunityAccountMode::signIn, services());
        submission.setEmail(email);
        submission.setPassword(password);
        QCOMPARE(submission.canSubmit(), enabled);
    }

    // The local checks end the submission before the backend is asked; what
    // passes reaches the service lowercased and trimmed.
    void signUpChecks_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::addColumn<QString>("sentUsername");
        // With two spaces added this makes 81 characters. The row using it is refused, which shows
        // that the length limit counts outer spaces although a name made only of blanks is refused
        // too.
        const QString a79 = QString(79, u'd');
        QTest::newRow("capitals and spaces") << "  Night_Owl-7 \t" << "Night Owl" << goodPassword << "" << "night_owl-7";
        QTest::newRow("two characters") << "ab" << "Name" << goodPassword << CommunityAccountSubmission::usernameError << "";
        // With the next row this fixes the upper limit of a user name: 33 characters are refused
        // and 32 accepted.
        QTest::newRow("33 characters") << QString(33, u'a') << "Name" << goodPassword
                                       << CommunityAccountSubmission::usernameError << "";
        QTest::newRow("32 characters") << QString(32, u'a') << "Name" << goodPassword << "" << QString(32, u'a');
        QTest::newRow("a dot") << "night.owl" << "Name" << goodPassword << CommunityAccountSubmission::usernameError << "";
        QTest::newRow("display name of 80") << "eighty" << QString(80, u'd') << goodPassword << "" << "eighty";
        // Each "x" becomes a thumbs-up with a skin tone: two code points, or four UTF-16 units.
        // The name is then 320 units long and still accepted as 80, so the limit counts characters
        // as a reader sees them and not QString::size().
        QTest::newRow("80 emoji are 80 characters") << "emoji" << QString(80, u'x').replace(u'x', QStringLiteral("\U0001F44D\U0001F3FD"))
                                                    << goodPassword << "" << "emoji";
        QTest::newRow("display name of 81") << "name81" << QString(81, u'd') << goodPassword
                                            << CommunityAccountSubmission::displayNameError << "";
        QTest::newRow("79 and two spaces") << "name79" << a79 + "  " << goodPassword
                                           << CommunityAccountSubmission::displayNameError << "";
        QTest::newRow("display name of spaces") << "spaces" << " \n " << goodPassword
                                                << CommunityAccountSubmission::displayNameError << "";
        QTest::newRow("weak password") << "weak" << "Weak" << "password123"
                                       << CommunityPasswordPolicy::tooWeakMessage() << "";
        // 4 + 69 = 73 characters. The first four supply a capital, a small letter, a digit and a
        // symbol, so the length is the only thing wrong.
        QTest::newRow("long password") << "long" << "Long" << "Aa1!" + QString(69, u'x')
                                       << CommunityPasswordPolicy::tooLongMessage() << "";
        // User name, display name and password are all invalid here; the error has to be the one
        // about the user name.
        QTest::newRow("username checked before the password") << "x" << "" << "weak"
                                                              << CommunityAccountSubmission::usernameError << "";
    }

    // Covers refused and accepted input in one body. An empty `error` means accepted, and the
    // checks after the early return apply only to those rows.
    void signUpChecks()
    {
        QFETCH(QString, username);
        QFETCH(QString, displayName);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(QString, sentUsername);
        CommunityAccountSubmission submission(m_store, CommunityAccountMode::signUp, services());
        QSignalSpy closed(&submission, &CommunityAccountSubmission::closeRequested);
        // The leading space shows that the address is trimmed on its way to the service, while the
        // number in it keeps the accounts apart.
        const QString email = QStringLiteral(" ") + freshEmail();
        submission.setEmail(email);
        submission.setPassword(password);
        submission.setUsername(username);
        submission.setDisplayName(displayName);
        QVERIFY(finish(submission));
        if (!error.isEmpty()) {
            QCOMPARE(submission.localError(), std::optional<QString>(error));
            // Refused before the verification message was set.
            QCOMPARE(submission.localMessage(), std::nullopt);
            // No page opened, no verification request and no sign-up: the refusal came from the
            // local checks alone.
            QVERIFY(m_opened.isEmpty());
            QCOMPARE(verificationStarts(), 0);
            QCOMPARE(signUps().size(), 0);
            QCOMPARE(closed.size(), 0);
            return;
        }
        QCOMPARE(submission.localError(), std::nullopt);
        QCOMPARE(closed.size(), 1);
        // One page is opened per submission, however often the result is polled.
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().startsWith(QStringLiteral("https://vantrel.studio/auth-verify.html")));
        QCOMPARE(signUps().size(), 1);
        const QJsonObject body = bodyOf(signUps().first());
        QCOMPARE(body.value("data").toObject().value("username").toString(), sentUsername);
        // The display name goes as typed; the store trims and lowercases the e-mail.
        QCOMPARE(body.value("data").toObject().value("display_name").toString(), displayName);
        QCOMPARE(body.value("email").toString(), email.trimmed());
        QCOMPARE(body.value("password").toString(), password);
        QVERIFY(m_store->user().has_value());
        // The verification's action was "signup".
        bool signUpAction = false;
        // Looks for the start request in the backend's log. The action must fit the mode: "signup"
        // here, "login" in signInClosesTheSheet.
        for (const QJsonValue &request : m_backend.requests()) {
            const QJsonObject r = request.toObject();
            if (r.value("path").toString() == QStringLiteral("/community/verification/start"))
                signUpAction = r.value("body").toObject().value("action").toString() == QStringLiteral("signup");
        }
        QVERIFY(signUpAction);
    }

    void noBackend_data()
    {
        QTest::addColumn<CommunityAccountMode>("mode");
        QTest::newRow("sign in") << CommunityAccountMode::signIn;
        QTest::newRow("create account") << CommunityAccountMode::signUp;
    }

    // Without a backend there is no browser verification, and so no sign-in or sign-up is sent at
    // all. The message line stays empty because the error comes before a page is offered.
    void noBackend()
    {
        QFETCH(CommunityAccountMode, mode);
        m_backendUp = false;
        CommunityAccountSubmission submission(m_store, mode, services());
        submission.setEmail(memberEmail);
        submission.setPassword(goodPassword);
        // Valid names, so that in sign-up mode the local checks pass and the missing backend is
        // what ends the submission.
        submission.setUsername(QStringLiteral("member2"));
        submission.setDisplayName(QStringLiteral("Member"));
        QVERIFY(finish(submission));
        QCOMPARE(submission.localError(), std::optional<QString>(CommunityAccountSubmission::noBackendError));
        QCOMPARE(submission.localMessage(), std::nullopt);
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(signIns().size() + signUps().size(), 0);
    }

    // The account exists but cannot be used before its address is confirmed. The sheet therefore
    // stays open and turns to sign-in, with the address kept and the password emptied.
    void awaitingConfirmation()
    {
        m_service.configure({{"signup_confirm", true}});
        CommunityAccountSubmission submission(m_store, CommunityAccountMode::signUp, services());
        QSignalSpy closed(&submission, &CommunityAccountSubmission::closeRequested);
        const QString email = freshEmail();
        submission.setEmail(email);
        submission.setPassword(goodPassword);
        submission.setUsername(QStringLiteral("waiting"));
        submission.setDisplayName(QStringLiteral("Waiting One"));
        QVERIFY(finish(submission));
        QCOMPARE(closed.size(), 0);
        QCOMPARE(submission.mode(), CommunityAccountMode::signIn);
        QCOMPARE(submission.password(), QString());
        QCOMPARE(submission.email(), email);
        QCOMPARE(submission.username(), QStringLiteral("waiting"));
        QCOMPARE(submission.localMessage(), std::optional<QString>(CommunityAccountSubmission::confirmMessage));
        QCOMPARE(submission.localError(), std::nullopt);
        QVERIFY(!submission.canSubmit()); // the password must be typed again
        QVERIFY(!m_store->user());
    }

    void signInClosesTheSheet()
    {
        CommunityAccountSubmission submission(m_store, CommunityAccountMode::signIn, services());
        QSignalSpy closed(&submission, &CommunityAccountSubmission::closeRequested);
        // The user name and display name are left empty, which sign-up would refuse.
        submission.setEmail(memberEmail);
        submission.setPassword(goodPassword);
        // Sign-in makes no local checks: an empty user name and a weak password do not matter.
        QVERIFY(finish(submission));
        QCOMPARE(submission.localError(), std::nullopt);
        QCOMPARE(closed.size(), 1);
        QVERIFY(m_store->user().has_value());
        QCOMPARE(m_store->user()->id, memberID);
        const QJsonObject body = bodyOf(signIns().first());
        // The token that the backend gave for the passed verification must be the one sent to the
        // service as the captcha token. The prefix shows where it came from.
        QVERIFY(body.value("gotrue_meta_security").toObject().value("captcha_token").toString().startsWith("verified-"));
        QStringList actions;
        for (const QJsonValue &request : m_backend.requests()) {
            const QJsonObject r = request.toObject();
            if (r.value("path").toString() == QStringLiteral("/community/verification/start"))
                actions.append(r.value("body").toObject().value("action").toString());
        }
        // Comparing the whole list also proves that the verification was started only once.
        QCOMPARE(actions, QStringList{QStringLiteral("login")});
    }

    // A failure after the verification message leaves the message beside the error.
    void failuresAfterTheMessage_data()
    {
        QTest::addColumn<CommunityAccountMode>("mode");
        QTest::addColumn<int>("status");     // 0: the verification expires
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("error");
        // Status 0 is not an HTTP status. It tells the test to make the verification expire at the
        // backend, so the service is not asked at all.
        QTest::newRow("verification expired") << CommunityAccountMode::signIn << 0 << QJsonObject() << expiredText;
        QTest::newRow("refused sign-in") << CommunityAccountMode::signIn << 400
                                         << QJsonObject{{"code", "invalid_credentials"}, {"msg", "Invalid login credentials"}}
                                         << "Community request failed (HTTP 400) [code: invalid_credentials]: Invalid login credentials";
        QTest::newRow("rate-limited sign-up")
            << CommunityAccountMode::signUp << 429
            << QJsonObject{{"code", "over_email_send_rate_limit"}, {"msg", "email rate limit exceeded"}}
            << "Supabase Auth has temporarily rate-limited confirmation emails. Do not retry Create account repeatedly. "
               "Check your inbox and spam folder for an earlier confirmation email, then sign in after confirming. If the "
               "email has not arrived, wait for the limit to reset before trying again. For ongoing use, configure custom "
               "SMTP in Supabase Dashboard \u2192 Authentication \u2192 Emails \u2192 SMTP Settings.";
        // The reply contains tags and an escaped character. They must reach the error text
        // unchanged, neither removed nor decoded.
        QTest::newRow("service message shown as sent")
            << CommunityAccountMode::signIn << 400 << QJsonObject{{"msg", "<b>Refused</b> &amp;"}}
            << "Community request failed (HTTP 400): <b>Refused</b> &amp;";
    }

    void failuresAfterTheMessage()
    {
        QFETCH(CommunityAccountMode, mode);
        QFETCH(int, status);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, error);
        // Chooses the server that fails: the backend for an expired verification, otherwise the
        // service, at the path that belongs to the mode.
        if (status == 0)
            QVERIFY(m_backend.setFaults({StandInBackend::replyFault(
                QStringLiteral("POST"), QStringLiteral("/community/verification/result"),
                QJsonObject{{"status", "expired"}})}));
        else
            m_service.fail(QStringLiteral("POST"),
                           mode == CommunityAccountMode::signIn ? QStringLiteral("/auth/v1/token")
                                                                 : QStringLiteral("/auth/v1/signup"),
                           status, reply);
        CommunityAccountSubmission submission(m_store, mode, services());
        QSignalSpy closed(&submission, &CommunityAccountSubmission::closeRequested);
        submission.setEmail(mode == CommunityAccountMode::signIn ? memberEmail : freshEmail());
        submission.setPassword(goodPassword);
        submission.setUsername(QStringLiteral("refused"));
        submission.setDisplayName(QStringLiteral("Refused"));
        QVERIFY(finish(submission));
        QCOMPARE(submission.localError(), std::optional<QString>(error));
        QCOMPARE(submission.localMessage(), std::optional<QString>(CommunityAccountSubmission::verifyMessage));
        QCOMPARE(closed.size(), 0);
        // After a failure the mode and the password stay as they were, so the user can submit
        // again without typing. Compare awaitingConfirmation, which changes both.
        QCOMPARE(submission.mode(), mode);
        QCOMPARE(submission.password(), goodPassword);
        QVERIFY(!m_store->user());
        QVERIFY(submission.canSubmit());
    }

    void switchingModeClearsTheLinesOnly()
    {
        // A missing backend is the quickest way to get an error line that the change of mode can
        // then clear.
        m_backendUp = false;
        CommunityAccountSubmission submission(m_store, CommunityAccountMode::signIn, services());
        submission.setEmail(memberEmail);
        submission.setPassword(goodPassword);
        QVERIFY(finish(submission));
        QVERIFY(submission.localError());
        submission.setMode(CommunityAccountMode::signUp);
        QCOMPARE(submission.localError(), std::nullopt);
        QCOMPARE(submission.localMessage(), std::nullopt);
        QCOMPARE(submission.email(), memberEmail);
        QCOMPARE(submission.password(), goodPassword);
    }

    // The sheet, offscreen: both faces, typing, the reset link, a working
    // submission and closing the sheet while it runs.
    void sheetFaces()
    {
        CommunityAccountView sheet(m_store, CommunityAccountMode::signIn, services());
        sheet.resize(480, 440);
        sheet.show();
        // The visibility checks and simulated clicks below need a window that is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Welcome back"));
        QCOMPARE(sheet.subtitleLabel()->text(), QStringLiteral("Sign in to upload packages and manage your profile."));
        QVERIFY(!sheet.signUpRows()->isVisible());
        QVERIFY(!sheet.policyHint()->isVisible());
        QCOMPARE(sheet.passwordField()->placeholderText(), QStringLiteral("Password"));
        QCOMPARE(sheet.submitButton()->text(), QStringLiteral("Sign in"));
        QVERIFY(!sheet.submitButton()->isEnabled());
        QVERIFY(!sheet.errorBanner()->isVisible());
        QVERIFY(!sheet.messageRow()->isVisible());
        QTest::keyClicks(sheet.emailField(), memberEmail);
        // Two characters are enough to enable the button. The text is kept for the switch to
        // sign-up, where it would break the password policy.
        QTest::keyClicks(sheet.passwordField(), QStringLiteral("pw"));
        QVERIFY(sheet.submitButton()->isEnabled());
        QVERIFY(Screenshots::saveSettled(&sheet, QStringLiteral("community-account-sign-in")));

        // Segment 1 is sign-up and segment 0 sign-in. Clicking it, instead of calling a setter,
        // also tests the link between the picker and the sheet.
        QTest::mouseClick(sheet.modePicker()->segmentButton(1), Qt::LeftButton);
        QCOMPARE(sheet.mode(), CommunityAccountMode::signUp);
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Join the community"));
        QCOMPARE(sheet.subtitleLabel()->text(), QStringLiteral("Create an account to upload community packages."));
        QVERIFY(sheet.signUpRows()->isVisible());
        QVERIFY(sheet.policyHint()->isVisible());
        QCOMPARE(sheet.passwordField()->placeholderText(), QStringLiteral("Password (at least 10 characters)"));
        QCOMPARE(sheet.submitButton()->text(), QStringLiteral("Create account"));
        QCOMPARE(sheet.emailField()->text(), memberEmail);
        QCOMPARE(sheet.passwordField()->text(), QStringLiteral("pw"));
        QTest::keyClicks(sheet.displayNameField(), QStringLiteral("Night Owl"));
        // The dot makes the user name invalid, so the click below ends in a local error without
        // any server. "pw" is too weak as well, but the user name is checked first.
        QTest::keyClicks(sheet.usernameField(), QStringLiteral("night.owl"));
        QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet.errorBanner()->isVisible());
        QCOMPARE(sheet.errorBanner()->message(), CommunityAccountSubmission::usernameError);
        QVERIFY(Screenshots::saveSettled(&sheet, QStringLiteral("community-account-sign-up")));

        // Switching back clears the error and keeps the fields.
        QTest::mouseClick(sheet.modePicker()->segmentButton(0), Qt::LeftButton);
        QVERIFY(!sheet.errorBanner()->isVisible());
        QCOMPARE(sheet.emailField()->text(), memberEmail);

        QTest::mouseClick(sheet.resetLink(), Qt::LeftButton);
        // The list holds only the reset page, which also shows that the refused sign-up opened
        // nothing.
        QCOMPARE(m_opened, QStringList{QStringLiteral("https://vantrel.studio/community.html?auth=reset")});
        QCOMPARE(sheet.resetLink()->text(), CommunityAccountView::resetLinkText);
    }

    // No browser takes the page: the submission offers its address instead of
    // the "in your browser" line, keeps polling, and ends as the page decides.
    void withoutABrowser_data()
    {
        // The outcome does not depend on the local browser: the backend decides it, through its
        // normal replies or the "expired" fault.
        QTest::addColumn<CommunityAccountMode>("mode");
        QTest::addColumn<bool>("passes");
        QTest::newRow("sign-in passed in another browser") << CommunityAccountMode::signIn << true;
        QTest::newRow("sign-up passed in another browser") << CommunityAccountMode::signUp << true;
        QTest::newRow("sign-in never passed") << CommunityAccountMode::signIn << false;
    }

    void withoutABrowser()
    {
        QFETCH(CommunityAccountMode, mode);
        QFETCH(bool, passes);
        m_browserOpens = false;
        if (!passes)
            QVERIFY(m_backend.setFaults({StandInBackend::replyFault(
                QStringLiteral("POST"), QStringLiteral("/community/verification/result"),
                QJsonObject{{"status", "expired"}})}));
        CommunityAccountSubmission submission(m_store, mode, services());
        QSignalSpy closed(&submission, &CommunityAccountSubmission::closeRequested);
        // The link exists only while the submission is polling and is gone when finish() returns.
        // Copying the three lines at each change is how the test sees the states in between.
        struct Seen
        {
            std::optional<QString> link, message, error;
        };
        QList<Seen> seen;
        connect(&submission, &CommunityAccountSubmission::changed, this, [&] {
            seen.append({submission.verificationLink(), submission.localMessage(), submission.localError()});
        });
        // For a sign-up freshEmail() raises `m_emails` here, before the user name below takes the
        // number, so the two stay in step.
        submission.setEmail(mode == CommunityAccountMode::signIn ? memberEmail : freshEmail());
        submission.setPassword(goodPassword);
        submission.setUsername(QStringLiteral("no_browser_%1").arg(m_emails));
        submission.setDisplayName(QStringLiteral("No Browser"));
        // Drops states recorded while the fields were being filled in; what remains comes from the
        // submission itself.
        seen.clear();
        QVERIFY(finish(submission));

        QCOMPARE(m_opened.size(), 1);
        bool linkShown = false;
        for (const Seen &state : std::as_const(seen)) {
            // The green line never shows: no browser has the page.
            QVERIFY(state.message != std::optional<QString>(CommunityAccountSubmission::verifyMessage));
            if (state.link) {
                linkShown = true;
                QCOMPARE(*state.link, m_opened.first());
                QCOMPARE(state.error, std::nullopt);
            }
        }
        // Without this check the loop would also pass if the link had not appeared in any state.
        QVERIFY(linkShown);
        // Ended: the backend dropped the verification, so its address goes.
        QCOMPARE(submission.verificationLink(), std::nullopt);
        // Both endings remove the link, but only a passed verification asks the sheet to close and
        // leaves a user signed in.
        QCOMPARE(closed.size(), passes ? 1 : 0);
        QCOMPARE(m_store->user().has_value(), passes);
        QCOMPARE(submission.localError(), passes ? std::nullopt : std::optional<QString>(expiredText));
    }

    // The sheet without a browser: the address as selectable text with "Copy"
    // while the verification waits; passing the page elsewhere signs in.
    void sheetWithoutABrowser()
    {
        m_browserOpens = false;
        // Pending until the page is passed below.
        QVERIFY(m_backend.setFaults({StandInBackend::replyFault(
            QStringLiteral("POST"), QStringLiteral("/community/verification/result"), QJsonObject{{"status", "pending"}})}));
        // The verification stays pending during the layout, screenshot and clipboard checks, so
        // polling less often avoids a flood of needless requests.
        CommunityAccountSubmission::Services slower = services();
        slower.pollInterval = 50ms;
        auto *sheet = new CommunityAccountView(m_store, CommunityAccountMode::signIn, slower);
        // The sheet deletes itself when closed, so it must be made with `new`. After that the raw
        // pointer is invalid, and only `guard` may be used to ask whether the sheet still exists.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CommunityAccountView> guard(sheet);
        QSignalSpy accepted(sheet, &QDialog::accepted);
        sheet->resize(480, 440);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY(!sheet->linkRow()->isVisible());
        QTest::keyClicks(sheet->emailField(), memberEmail);
        QTest::keyClicks(sheet->passwordField(), goodPassword);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        // The row appears only after the backend has started the verification and the browser
        // function has returned false, so it has to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->linkRow()->isVisible(), wait);
        QCOMPARE(m_opened.size(), 1);
        const QString url = m_opened.first();
        QVERIFY(url.startsWith(QStringLiteral("https://vantrel.studio/auth-verify.html")));
        QCOMPARE(sheet->linkField()->text(), url);
        QVERIFY(sheet->linkField()->isReadOnly());
        QCOMPARE(sheet->linkMessageLabel()->text(), CommunityAccountSubmission::openLinkMessage);
        QCOMPARE(sheet->copyLinkButton()->text(), CommunityAccountView::copyText);
        // The link takes the place of the "in your browser" line; the two are not shown together.
        // A missing browser is no error either, as the submission is still working.
        QVERIFY(!sheet->messageRow()->isVisible());
        QVERIFY(!sheet->errorBanner()->isVisible());
        QVERIFY(sheet->submission()->working());
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("community-account-no-browser")));
        // The whole address can be selected, and "Copy" puts it on the clipboard.
        sheet->linkField()->setFocus();
        sheet->linkField()->selectAll();
        QCOMPARE(sheet->linkField()->selectedText(), url);
        // Emptied first, so that the address found afterwards can only have come from the button.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(sheet->copyLinkButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), url);

        // The page passed in another browser: the polling finds it and signs in.
        QVERIFY(m_backend.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, wait);
        QVERIFY(m_store->user().has_value());
        // The deletion after closing is deferred to the event loop, so the pointer is polled
        // instead of checked once.
        QTRY_VERIFY(!guard);
    }

    // Closing the sheet gives up the view, not the sign-in. The store completes the request
    // already sent, and the submission's end must not reach a sheet that has been deleted.
    void closingWhileWorking()
    {
        auto *sheet = new CommunityAccountView(m_store, CommunityAccountMode::signIn, services());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CommunityAccountView> guard(sheet);
        QSignalSpy accepted(sheet, &QDialog::accepted);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // Held before the button is clicked, so that the sign-in cannot finish before the sheet is
        // closed.
        m_service.hold(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        QTest::keyClicks(sheet->emailField(), memberEmail);
        QTest::keyClicks(sheet->passwordField(), goodPassword);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        // Checked right after the click, without running the event loop for long: the working
        // state has to be set as soon as the submission starts.
        QVERIFY(sheet->submission()->working());
        QCOMPARE(sheet->submitButton()->text(), CommunityAccountView::pleaseWait);
        QVERIFY(!sheet->submitButton()->isEnabled());
        QVERIFY(sheet->progressIndicator()->isVisible());
        // The fields stay editable while working.
        QVERIFY(sheet->emailField()->isEnabled());
        // The verification comes first, so this may take several polls. From here on the store's
        // own sign-in is under way, which is the moment this test wants to close the sheet in.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        // Closing by the button is not the same as success: `accepted` is left for a finished
        // sign-in.
        QCOMPARE(accepted.size(), 0);
        QTRY_VERIFY(!guard);
        // Released only once the sheet is gone, so the reply surely arrives after its deletion.
        m_service.release();
        // The store still signs in; the sheet it would close is gone.
        QTRY_VERIFY_WITH_TIMEOUT(m_store->user().has_value(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isAuthenticating(), wait);
    }
};

// Unlike the store's tests this one shows widgets, so it needs the full application object and not
// just an event loop.
QTEST_MAIN(CommunityAccountSheetTest)
#include "tst_CommunityAccountSheet.moc"

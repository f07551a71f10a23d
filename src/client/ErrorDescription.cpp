/*
 * Both functions turn a failure into display text: one sorts a captured exception by type, the
 * other replaces a blank message.
 */
#include "client/ErrorDescription.h"

#include "client/AppError.h"
#include "client/TransportError.h"

QString describeError(std::exception_ptr error)
{
    try {
        // The pointer must not be null: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.localizedDescription();
    } catch (const TransportError &e) {
        return e.localizedDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

QString displayErrorMessage(const QString &message)
{
    if (message.trimmed().isEmpty())
        return QStringLiteral("The backend reported an error without a message.");
    return message;
}

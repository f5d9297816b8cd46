#include "db/Postgres.h"

#include <QRegularExpression>

#include <cstdlib>

#include <sqlite3.h>

namespace {

// Values as libpq takes them: pointers to texts, null for NULL.
std::vector<const char *> pointers(const std::vector<PgValue> &values)
{
    std::vector<const char *> result;
    result.reserve(values.size());
    for (const PgValue &value : values)
        result.push_back(value ? value->c_str() : nullptr);
    return result;
}

} // namespace

PgConnection::~PgConnection()
{
    if (m_conn) {
        if (m_streaming)
            abandonRows();
        PQfinish(m_conn);
    }
}

bool PgConnection::open(const QString &name)
{
    const QByteArray conninfo = name.toUtf8();
    // Later keywords override what the name says: the catalogue is always read in UTF-8.
    const char *keywords[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
    const char *values[] = {conninfo.constData(), "UTF8", "quillary-cli", nullptr};
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return true;
    m_error = {m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).simplified()
                      : QStringLiteral("out of memory"),
               SQLITE_ERROR, QStringLiteral("08001")};
    // libpq says so when it was the password or the role.
    if (m_error.text.contains(QLatin1StringView("password")) ||
        m_error.text.contains(QLatin1StringView("authentication")) ||
        m_error.text.contains(QLatin1StringView("role \"")))
        m_error.sqlState = QStringLiteral("28000");
    else if (m_error.text.contains(QLatin1StringView("permission denied")))
        m_error.sqlState = QStringLiteral("42501");
    else if (m_error.text.contains(QLatin1StringView("database \"")) &&
             m_error.text.contains(QLatin1StringView("does not exist")))
        m_error.sqlState = QStringLiteral("3D000");
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    return false;
}

bool PgConnection::fail(const PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "").simplified();
    if (text.isEmpty() && m_conn)
        text = QString::fromUtf8(PQerrorMessage(m_conn)).simplified();
    if (text.startsWith(QLatin1StringView("ERROR:")))
        text = text.mid(6).trimmed();
    // A connection that broke has no SQLSTATE of its own.
    QString sqlState = state ? QString::fromLatin1(state) : QString();
    if (sqlState.isEmpty() || (m_conn && PQstatus(m_conn) == CONNECTION_BAD))
        sqlState = QStringLiteral("08006");
    m_error = {text.isEmpty() ? QStringLiteral("the server gave no reason") : text, SQLITE_ERROR, sqlState};
    return false;
}

PgResult PgConnection::exec(std::string_view sql, const std::vector<PgValue> &values)
{
    if (!m_conn) {
        m_error = {QStringLiteral("not connected"), SQLITE_ERROR, QStringLiteral("08003")};
        return nullptr;
    }
    const std::string text(sql);
    const std::vector<const char *> params = pointers(values);
    PgResult result(
        PQexecParams(m_conn, text.c_str(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    fail(result.get());
    return nullptr;
}

bool PgConnection::integer(std::string_view sql, const std::vector<PgValue> &values, qint64 *value)
{
    const PgResult result = exec(sql, values);
    if (!result || PQntuples(result.get()) == 0)
        return false;
    *value = PQgetisnull(result.get(), 0, 0) ? 0 : std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    return true;
}

bool PgConnection::sendRowByRow(std::string_view sql, const std::vector<PgValue> &values)
{
    const std::string text(sql);
    const std::vector<const char *> params = pointers(values);
    if (!m_conn || !PQsendQueryParams(m_conn, text.c_str(), int(params.size()), nullptr, params.data(),
                                      nullptr, nullptr, 0))
        return fail(nullptr);
    PQsetSingleRowMode(m_conn);
    m_streaming = true;
    return true;
}

PgResult PgConnection::nextRow(bool *failed)
{
    *failed = false;
    if (!m_streaming)
        return nullptr;
    PgResult result(PQgetResult(m_conn));
    if (result && PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE)
        return result;
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        *failed = !fail(result.get());
    // The end of the rows or a failure: the rest of the results are taken so the connection is free.
    while (PgResult rest{PQgetResult(m_conn)}) {
    }
    m_streaming = false;
    return nullptr;
}

void PgConnection::abandonRows()
{
    if (!m_streaming)
        return;
    if (PGcancel *cancel = PQgetCancel(m_conn)) {
        char reason[256];
        PQcancel(cancel, reason, sizeof reason);
        PQfreeCancel(cancel);
    }
    while (PgResult rest{PQgetResult(m_conn)}) {
    }
    m_streaming = false;
}

bool PgConnection::copyStart(std::string_view sql)
{
    const std::string text(sql);
    PgResult result(PQexec(m_conn, text.c_str()));
    if (result && PQresultStatus(result.get()) == PGRES_COPY_IN)
        return true;
    return fail(result.get());
}

bool PgConnection::copySend(const std::string &data)
{
    if (PQputCopyData(m_conn, data.data(), int(data.size())) == 1)
        return true;
    return fail(nullptr);
}

bool PgConnection::copyEnd()
{
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        return fail(nullptr);
    bool ok = true;
    while (PgResult result{PQgetResult(m_conn)}) {
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && ok)
            ok = fail(result.get());
    }
    return ok;
}

QString PgDisplayName(const QString &name)
{
    QString shown = name;
    // postgresql://user:secret@host/db and password=secret (quoted or not) in a connection string.
    static const QRegularExpression inUri(QStringLiteral("^(postgres(?:ql)?://[^/@:]*):[^@/]*@"));
    static const QRegularExpression keyword(
        QStringLiteral("(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'|\\S*)"));
    static const QRegularExpression parameter(QStringLiteral("([?&]password=)[^&]*"));
    shown.replace(inUri, QStringLiteral("\\1:***@"));
    shown.replace(keyword, QStringLiteral("\\1***"));
    shown.replace(parameter, QStringLiteral("\\1***"));
    return shown;
}

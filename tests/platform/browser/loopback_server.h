// A tiny HTTP server on 127.0.0.1 for the browser-box tests: fixed answers by path, and a record
// of every path asked for.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace torvessa::test {

struct Answer {
    QByteArray status = "200 OK";
    QByteArray headers;  // extra header lines, each ending in \r\n
    QByteArray body;
    // The length announced; more than the body makes a transfer that breaks off.
    qsizetype length = -1;
    // The connection stays open after the body, so a longer announced length keeps the
    // transfer running instead of breaking it off.
    bool hold = false;
};

class LoopbackServer {
  public:
    LoopbackServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    bool Listening() const { return server_.isListening(); }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    void Set(const QByteArray& path, const Answer& answer) { answers_[path] = answer; }
    // Paths with their query, in the order they arrived.
    const QStringList& Requests() const { return requests_; }
    int Count(const QString& path) const { return requests_.count(path); }

  private:
    void Accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto* buffer = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                delete buffer;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n")) return;
                const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                buffer->clear();
                const QByteArray target = line.size() >= 2 ? line[1] : QByteArray();
                requests_ << QString::fromLatin1(target);
                const qsizetype query = target.indexOf('?');
                const QByteArray path = query < 0 ? target : target.left(query);
                const Answer answer = answers_.value(path, Answer{"404 Not Found", {}, "none"});
                socket->write(
                    "HTTP/1.1 " + answer.status + "\r\n" + answer.headers + "Content-Length: " +
                    QByteArray::number(answer.length < 0 ? answer.body.size() : answer.length) +
                    "\r\nConnection: close\r\n\r\n" + answer.body);
                if (!answer.hold) socket->disconnectFromHost();
            });
        }
    }

    QTcpServer server_;
    QMap<QByteArray, Answer> answers_;
    QStringList requests_;
};

}  // namespace torvessa::test

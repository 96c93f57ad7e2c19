#pragma once
// For the update tests: an HTTPS server on loopback that answers as a test scripts it (lengths left out, bodies
// held back), release trees whose program is a small shell script that reports its version and process id,
// release manifests for a bundle, and a folder made read-only for the test's duration.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QUrl>

class QSslSocket;

namespace zv::app::update::testing {

// A plain QObject (no Q_OBJECT: the module's moc sees every header, this one too), the context of its sockets'
// connections.
class ScriptedHttpsServer : public QObject {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
    bool announceLength = true;
    // Sends only this many bytes of the body until releaseHeld() or cutHeld(); -1 sends it all.
    qint64 holdAfter = -1;
  };
  // cert and key: the server's certificate for 127.0.0.1 and its key, PEM.
  ScriptedHttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~ScriptedHttpsServer() override;

  QUrl base() const;
  // What a GET of path (the query left out) is answered, with the Content-Length given when it is not the body's
  // (when the answer announces one); anything else is a 404.
  void answer(const QString& path, Answer answer, std::optional<qint64> announcedLength = std::nullopt);
  // The request heads received, in order (request line and headers).
  const QList<QByteArray>& requests() const { return requests_; }
  // The request targets (path and query), in order.
  QList<QByteArray> targets() const;
  // Sends the rest of every held body and ends those connections.
  void releaseHeld();
  // Ends every held connection without the rest of its body.
  void cutHeld();

 private:
  void serve(QSslSocket* socket);
  struct Held {
    QSslSocket* socket;
    QByteArray rest;
  };

  QSslServer server_;
  std::map<QString, std::pair<Answer, std::optional<qint64>>> answers_;
  QList<QByteArray> requests_;
  std::vector<Held> held_;
};

// The program of a test release: a shell script that appends "<version> <pid> <tree>" to the file named by
// ZV_UPDATE_TEST_LOG when it starts, then says it started as the program does after an update (it creates the
// file ZV_UPDATE_STARTED_FILE names, when it names one), appends "<version> ended" when it is asked to end, and
// otherwise waits.
std::string dummyProgram(const std::string& version);
// A release tree at root with that program, the desktop entry, the icon and the installer script of dist/.
void makeReleaseTree(const std::filesystem::path& root, const std::string& version);
// A manifest whose "linux" entry offers the bundle file at url (its size and SHA-256 read from the file).
QByteArray manifestFor(const std::string& version, const std::string& build, const QString& url,
                       const std::filesystem::path& bundle);
// A SHA-256 as 64 lower-case hexadecimal digits.
QString fileDigest(const std::filesystem::path& file);

// A folder nothing can be made in or renamed out of while the object lives, also for root (the immutable flag
// then, which needs a file system that has it); ok tells whether it worked.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path folder_;
  bool immutable_ = false;
  bool ok_ = false;
};

// The lines of the dummies' log file, in order (none when it is not there yet).
std::vector<std::string> logLines(const std::filesystem::path& log);
// The process ids the dummies logged as they started, in order.
std::vector<pid_t> startedPids(const std::filesystem::path& log);

// Ends a process the test caused to start but does not parent (a relaunched program), by its id.
void endProcess(pid_t pid);

}  // namespace zv::app::update::testing

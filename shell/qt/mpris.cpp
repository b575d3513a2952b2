#include "shell/qt/mpris.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "core/text.h"

namespace kelvo {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.kelvo");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// An entry's id on the bus: its id in the list, which it keeps while it
// stays there whatever moves around it.
QDBusObjectPath TrackId(std::uint32_t id) {
  return QDBusObjectPath(QStringLiteral("/org/kelvo/Track/%1").arg(id));
}

QString Decode(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// The file's URI with its name's exact bytes, escaped: a name that is no
// UTF-8 still names the file.
QString FileUri(const std::string& path) {
  QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  if (!bytes.startsWith('/')) bytes = QDir::currentPath().toLocal8Bit() + '/' + bytes;
  return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

}  // namespace

MprisService::MprisService(TFileListForm& form, std::function<void()> raise,
                           std::function<void()> quit, QObject* parent)
    : QObject(parent), form_(form), raise_(std::move(raise)), quit_(std::move(quit)) {
  qDBusRegisterMetaType<QList<QVariantMap>>();
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);
  new MprisTrackListAdaptor(this);
  new KelvoAdaptor(this);
  qDBusRegisterMetaType<QByteArrayList>();
  lastStatus_ = PlaybackStatus();
  lastMetadata_ = Metadata();
  lastShuffle_ = form_.RandomMenu.Checked;
  lastLoop_ = form_.RepeatMenu.Checked ? QStringLiteral("Playlist") : QStringLiteral("None");
  form_.PlayList.SetObserver([this](const ListChange& change) {
    switch (change.What) {
      case ListChange::Kind::TopRowChanged:
        return;
      case ListChange::Kind::SelectionChanged: {
        // The window moves only when the selection leaves it.
        const int row = form_.PlayList.Row();
        if (row >= windowStart_ && row < windowStart_ + kTrackWindow) return;
        break;
      }
      case ListChange::Kind::CellsChanged:
        // A played mark is no change of the tracks.
        if (change.MarksOnly) return;
        break;
      default:
        break;
    }
    ListChanged();
  });
}

MprisService::~MprisService() {
  form_.PlayList.SetObserver(nullptr);
  if (registered_) {
    auto bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kObjectPath);
    bus.unregisterService(kServiceName);
  }
}

bool MprisService::Register() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  if (!bus.registerObject(kObjectPath, this)) return false;
  // A second kelvo waits in line for the name, and has it when the first
  // goes.
  const auto reply =
      bus.interface()->registerService(kServiceName, QDBusConnectionInterface::QueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
    bus.unregisterObject(kObjectPath);
    return false;
  }
  registered_ = true;
  return true;
}

QString MprisService::PlaybackStatus() const {
  return form_.PlayStatus.Caption == "再生中:" ? QStringLiteral("Playing")
                                               : QStringLiteral("Stopped");
}

QVariantMap MprisService::Metadata() const {
  const std::string& path = form_.CurrentFileName.Hint;
  if (path.empty())
    return {{QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
  QVariantMap metadata{
      {QStringLiteral("mpris:trackid"),
       QVariant::fromValue(TrackId(form_.PlayList.IdOf(form_.PlayList.Row())))},
      {QStringLiteral("xesam:url"), FileUri(path)},
      {QStringLiteral("xesam:title"), Decode(FileNamePart(path))},
  };
  if (form_.CurrentLength >= 0)
    metadata.insert(QStringLiteral("mpris:length"), qlonglong(form_.CurrentLength * 1000));
  return metadata;
}

qlonglong MprisService::Position() const {
  if (PlaybackStatus() != QStringLiteral("Playing")) return 0;
  const auto position = form_.MediaPlayer1.Position();
  return position ? qlonglong(*position * 1000) : 0;
}

bool MprisService::CanSeek() const {
  return PlaybackStatus() == QStringLiteral("Playing") && form_.MediaPlayer1.CanSeek();
}

bool MprisService::SeekTo(qlonglong microseconds) {
  if (!CanSeek()) return false;
  const qlonglong target = std::max<qlonglong>(0, microseconds);
  if (!form_.MediaPlayer1.Seek(target / 1000)) return false;
  // The place moved to: asked at once, the play would still tell the old one.
  if (auto* adaptor = findChild<MprisPlayerAdaptor*>()) emit adaptor->Seeked(target);
  return true;
}

int MprisService::WindowStartFor(int row) const {
  const int rows = form_.PlayList.RowCount();
  const int start = std::max(0, row) - kTrackWindow / 2;
  return std::clamp(start, 0, std::max(0, rows - kTrackWindow));
}

QList<QDBusObjectPath> MprisService::Tracks() const {
  QList<QDBusObjectPath> tracks;
  if (form_.PlayList.IsEmpty()) return tracks;
  const int end = std::min(form_.PlayList.RowCount(), windowStart_ + kTrackWindow);
  tracks.reserve(end - windowStart_);
  for (int r = windowStart_; r < end; ++r) tracks.append(TrackId(form_.PlayList.IdOf(r)));
  return tracks;
}

QVariantMap MprisService::TrackMetadata(int row) const {
  const std::string path(form_.PlayList.Path(row));
  return {
      {QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(form_.PlayList.IdOf(row)))},
      {QStringLiteral("xesam:url"), FileUri(path)},
      {QStringLiteral("xesam:title"), Decode(FileNamePart(path))},
  };
}

int MprisService::RowOfTrack(const QDBusObjectPath& track) const {
  const QString prefix = QStringLiteral("/org/kelvo/Track/");
  const QString path = track.path();
  if (!path.startsWith(prefix)) return -1;
  bool ok = false;
  const uint id = path.mid(prefix.size()).toUInt(&ok);
  return ok ? form_.PlayList.RowOfId(id) : -1;
}

void MprisService::Changed(FormElement element) {
  QVariantMap changed;
  if (element == FormElement::PlayStatus || element == FormElement::Title) {
    const auto status = PlaybackStatus();
    if (status != lastStatus_)
      changed.insert(QStringLiteral("PlaybackStatus"), lastStatus_ = status);
  }
  if (element == FormElement::CurrentFileName || element == FormElement::PlayStatus) {
    const auto metadata = Metadata();
    if (metadata != lastMetadata_)
      changed.insert(QStringLiteral("Metadata"), lastMetadata_ = metadata);
  }
  if (element == FormElement::Options) {
    if (form_.RandomMenu.Checked != lastShuffle_)
      changed.insert(QStringLiteral("Shuffle"), lastShuffle_ = form_.RandomMenu.Checked);
    const QString loop =
        form_.RepeatMenu.Checked ? QStringLiteral("Playlist") : QStringLiteral("None");
    if (loop != lastLoop_) changed.insert(QStringLiteral("LoopStatus"), lastLoop_ = loop);
  }
  if (!changed.isEmpty()) EmitPropertiesChanged(kPlayerInterface, changed);
}

void MprisService::VolumeChanged() {
  EmitPropertiesChanged(kPlayerInterface,
                        {{QStringLiteral("Volume"), form_.MediaPlayer1.Volume()}});
}

void MprisService::EmitPropertiesChanged(const QString& interface, const QVariantMap& changed) {
  if (!registered_) return;
  auto signal =
      QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  signal << interface << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}

void MprisService::ListChanged() {
  // Many edits in a row reach the clients as one replaced list.
  if (trackListDirty_) return;
  trackListDirty_ = true;
  QTimer::singleShot(0, this, [this] {
    trackListDirty_ = false;
    windowStart_ = WindowStartFor(form_.PlayList.Row());
    if (!registered_) return;
    auto* adaptor = findChild<MprisTrackListAdaptor*>();
    if (adaptor) {
      emit adaptor->TrackListReplaced(Tracks(), TrackId(form_.PlayList.IdOf(form_.PlayList.Row())));
    }
  });
}

// ---------------------------------------------------------------- adaptors

MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRootAdaptor::Identity() const {
  return QString::fromUtf8("オーディオ再生");
}

QStringList MprisRootAdaptor::SupportedMimeTypes() const {
  return {QStringLiteral("audio/x-wav"), QStringLiteral("audio/midi"), QStringLiteral("audio/mpeg"),
          QStringLiteral("video/x-msvideo")};
}

void MprisRootAdaptor::Raise() {
  service_->Raise();
}

void MprisRootAdaptor::Quit() {
  // After the reply has gone out: closing may end the process.
  QTimer::singleShot(0, service_, [service = service_] { service->Quit(); });
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayerAdaptor::LoopStatus() const {
  return service_->Form().RepeatMenu.Checked ? QStringLiteral("Playlist") : QStringLiteral("None");
}

void MprisPlayerAdaptor::SetLoopStatus(const QString& status) {
  auto& form = service_->Form();
  const bool repeat = status != QStringLiteral("None");
  if (repeat != form.RepeatMenu.Checked) form.Handle([&] { form.RepeatMenuClick(); });
}

bool MprisPlayerAdaptor::Shuffle() const {
  return service_->Form().RandomMenu.Checked;
}

void MprisPlayerAdaptor::SetShuffle(bool shuffle) {
  auto& form = service_->Form();
  if (shuffle != form.RandomMenu.Checked) form.Handle([&] { form.RandomMenuClick(); });
}

// Play/stop and next go through the application's system-menu hook, as the
// commands of the task bar's menu do.
void MprisPlayerAdaptor::PlayPause() {
  service_->Form().AppWndProc(kWmSysCommand, SC_PLAYSTOP);
}

void MprisPlayerAdaptor::Next() {
  service_->Form().AppWndProc(kWmSysCommand, SC_PLAYNEXT);
}

double MprisPlayerAdaptor::Volume() const {
  return service_->Form().MediaPlayer1.Volume();
}

void MprisPlayerAdaptor::SetVolume(double volume) {
  auto& device = service_->Form().MediaPlayer1;
  const double before = device.Volume();
  device.SetVolume(std::isfinite(volume) ? volume : before);
  if (device.Volume() != before) service_->VolumeChanged();
}

void MprisPlayerAdaptor::Pause() {
  if (service_->PlaybackStatus() == QStringLiteral("Playing")) Stop();
}

void MprisPlayerAdaptor::Stop() {
  auto& form = service_->Form();
  form.Handle([&] { form.ButtonStopClick(); });
}

void MprisPlayerAdaptor::Play() {
  // As the window shows it: after the list ended by itself nothing plays.
  auto& form = service_->Form();
  if (!form.SomethingPlays()) form.Handle([&] { form.PlaySelected(); });
}

qlonglong MprisPlayerAdaptor::Position() const {
  return service_->Position();
}

bool MprisPlayerAdaptor::CanSeek() const {
  return service_->CanSeek();
}

// A move past the end of the file goes on to the next entry, one before
// its start goes to the start.
void MprisPlayerAdaptor::Seek(qlonglong offset) {
  if (!service_->CanSeek()) return;
  // Saturating: a move past the end is past the end, however far.
  qlonglong target = 0;
  if (__builtin_add_overflow(service_->Position(), offset, &target))
    target = offset > 0 ? std::numeric_limits<qlonglong>::max() : 0;
  const qlonglong length = service_->Form().CurrentLength * 1000;
  if (length > 0 && target >= length) {
    Next();
    return;
  }
  service_->SeekTo(std::max<qlonglong>(0, target));
}

// Only for the track that plays, and only to a place inside it.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& track, qlonglong position) {
  const auto current = service_->Metadata().value(QStringLiteral("mpris:trackid"));
  if (current.value<QDBusObjectPath>() != track || position < 0) return;
  const qlonglong length = service_->Form().CurrentLength * 1000;
  if (length > 0 && position > length) return;
  service_->SeekTo(position);
}

void MprisPlayerAdaptor::OpenUri(const QString& uri) {
  const auto path = LocalPathOfUri(uri);
  if (!path) {
    service_->sendErrorReply(
        QDBusError::InvalidArgs,
        QStringLiteral("only local files (file:///...) can be opened: ") + uri);
    return;
  }
  auto& form = service_->Form();
  form.Handle([&] { form.AddFiles({*path}); });
}

std::optional<std::string> LocalPathOfUri(const QString& uri) {
  // file://HOST/PATH with no host or localhost, the path absolute; its
  // escapes decode to the exact bytes of the file system's name.
  const QString scheme = QStringLiteral("file://");
  if (!uri.startsWith(scheme, Qt::CaseInsensitive)) return std::nullopt;
  const QString rest = uri.mid(scheme.size());
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  if (slash < 0) return std::nullopt;
  const QString host = rest.left(slash);
  if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
    return std::nullopt;
  QString encoded = rest.mid(slash);
  // A query or a fragment is no part of a file's name.
  if (encoded.contains(QLatin1Char('?')) || encoded.contains(QLatin1Char('#'))) return std::nullopt;
  const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toUtf8());
  if (bytes.isEmpty() || bytes.contains('\0')) return std::nullopt;
  return bytes.toStdString();
}

KelvoAdaptor::KelvoAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

void KelvoAdaptor::AddFiles(const QByteArrayList& paths) {
  std::vector<std::string> files;
  for (const QByteArray& path : paths) files.push_back(path.toStdString());
  auto& form = service_->Form();
  form.Handle([&] { form.AddFiles(files); });
  service_->Raise();
}

bool AddFilesToRunningKelvo(const std::vector<std::string>& paths) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kServiceName)) return false;
  qDBusRegisterMetaType<QByteArrayList>();
  QByteArrayList list;
  for (const auto& path : paths)
    list.append(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  auto call = QDBusMessage::createMethodCall(
      kServiceName, kObjectPath, QStringLiteral("org.kelvo.Kelvo"), QStringLiteral("AddFiles"));
  call << QVariant::fromValue(list);
  // However long the kelvo that runs takes to answer (it may be busy with a
  // slow share): a second player never starts beside it. After a while the
  // user is told what is waited for, and may give up.
  QDBusPendingCallWatcher watcher(bus.asyncCall(call, std::numeric_limits<int>::max()));
  QEventLoop wait;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &wait, &QEventLoop::quit);
  bool gaveUp = false;
  std::unique_ptr<QMessageBox> box;
  QTimer::singleShot(3000, &wait, [&] {
    std::fprintf(stderr, "kelvo: waiting for the kelvo that runs to take the files\n");
    box = std::make_unique<QMessageBox>(
        QMessageBox::Information, QStringLiteral("オーディオ再生"),
        QString::fromUtf8("起動しているオーディオ再生がファイルを受け取るのを待っています…"),
        QMessageBox::Cancel);
    box->button(QMessageBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
    QObject::connect(box.get(), &QMessageBox::rejected, &wait, [&] {
      gaveUp = true;
      wait.quit();
    });
    box->show();
  });
  if (!watcher.isFinished()) wait.exec();
  if (gaveUp) return true;  // the files stay with the player that runs, or with nobody
  // An error means the player went away before it answered: then this one
  // starts with the files.
  return !watcher.isError();
}

MprisTrackListAdaptor::MprisTrackListAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QList<QVariantMap> MprisTrackListAdaptor::GetTracksMetadata(const QList<QDBusObjectPath>& tracks) {
  QList<QVariantMap> result;
  for (const auto& track : tracks) {
    const int row = service_->RowOfTrack(track);
    if (row >= 0) result.append(service_->TrackMetadata(row));
  }
  return result;
}

void MprisTrackListAdaptor::GoTo(const QDBusObjectPath& track) {
  const int row = service_->RowOfTrack(track);
  if (row < 0) return;
  auto& form = service_->Form();
  form.PlayList.SetRow(row);
  form.Handle([&] { form.PlaySelected(); });
}

}  // namespace kelvo

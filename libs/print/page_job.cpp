#include "libs/print/page_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <cstdlib>
#include <memory>

#include "libs/print/print.h"
#include "libs/print/print_support.h"
#include "libs/print/queue_session.h"

namespace print_drawing {
namespace {

// Pages are drawn at the resolution Qt's print backend used, with its
// margins, so the layout is the same as on paper drawn by QPrinter.
constexpr int kResolution = 1200;
constexpr double kMarginPoints = 10.0;

// Where the drawing is kept until it is sent: a private temporary file,
// removed with the object.
class PageJob {
public:
    PageJob() = default;
    PageJob(const PageJob&) = delete;
    PageJob& operator=(const PageJob&) = delete;
    ~PageJob() {
        writer_.reset();
        file_.close();
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
    }

    bool MakeFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string path = std::string(dir && *dir == '/' ? dir : "/tmp") + "/vellumo-pages-XXXXXX";
        // mkstemp makes the file 0600.
        int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        fd_ = fd;
        path_ = path;
        return true;
    }

    // The writer on the temporary file, set up like the queue's page.
    bool Begin(QPainter& painter, const std::string& docName, const std::string& media) {
        if (!file_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return false;
        writer_ = std::make_unique<QPdfWriter>(&file_);
        writer_->setResolution(kResolution);
        writer_->setPageLayout(QPageLayout(PageSizeOf(media), QPageLayout::Portrait,
                                           QMarginsF(kMarginPoints, kMarginPoints, kMarginPoints, kMarginPoints),
                                           QPageLayout::Point));
        writer_->setTitle(QString::fromUtf8(docName.data(), static_cast<qsizetype>(docName.size())));
        writer_->setCreator(QStringLiteral("Vellumo"));
        return painter.begin(writer_.get());
    }

    QPdfWriter& Writer() { return *writer_; }

    // Ends the drawing; false when the file is not whole.
    bool End(QPainter& painter) {
        bool ended = !painter.isActive() || painter.end();
        bool written = file_.flush();
        file_.close();
        return ended && written;
    }

    const std::string& Path() const { return path_; }

private:
    static QPageSize PageSizeOf(const std::string& media) {
        pwg_media_t* pwg = media.empty() ? nullptr : pwgMediaForPWG(media.c_str());
        if (!pwg || pwg->width <= 0 || pwg->length <= 0)
            return QPageSize(QPageSize::A4);
        // PWG sizes are in hundredths of millimetres.
        QPageSize size(QSizeF(pwg->width / 100.0, pwg->length / 100.0), QPageSize::Millimeter, QString(),
                       QPageSize::FuzzyMatch);
        return size.isValid() ? size : QPageSize(QPageSize::A4);
    }

    std::string path_;
    int fd_ = -1;
    QFile file_;
    std::unique_ptr<QPdfWriter> writer_;
};

}  // namespace

print_internal::JobOutcome DrawAndSend(print_internal::QueueSession& queue, const std::string& docName,
                                       const std::function<int(QPainter&, QPdfWriter&)>& draw) {
    print_internal::JobOutcome outcome;
    // A queue that would hold the job is not worth the drawing.
    outcome.failure = queue.NotReady();
    if (!outcome.failure.empty())
        return outcome;
    const std::string cannotDraw = "the pages for the printer \"" + queue.Name() + "\" cannot be drawn";
    if (!EnsurePrintGuiApplication()) {
        outcome.failure = cannotDraw + ": the program has no graphical application object";
        return outcome;
    }
    PageJob job;
    if (!job.MakeFile()) {
        outcome.failure = cannotDraw + ": no private temporary file can be made";
        return outcome;
    }
    QPainter painter;
    if (!job.Begin(painter, docName, queue.MediaDefault())) {
        outcome.failure = cannotDraw;
        return outcome;
    }
    int pages = draw(painter, job.Writer());
    if (!job.End(painter) || pages < 0) {
        outcome.failure = cannotDraw;
        return outcome;
    }
    if (pages == 0)
        return outcome;
    outcome.failure = queue.Submit(job.Path(), docName, "application/pdf");
    outcome.sent = outcome.failure.empty();
    if (outcome.sent)
        outcome.pages = pages;
    return outcome;
}

}  // namespace print_drawing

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

#include "libs/print/ipp_session.h"
#include "libs/print/job_submit.h"
#include "libs/print/print.h"
#include "libs/print/print_support.h"

namespace print_drawing {
namespace {

// Pages are drawn at the resolution Qt's print backend used, with its
// margins, so the layout is the same as on paper drawn by QPrinter.
constexpr int kResolution = 1200;
constexpr double kMarginPoints = 10.0;

// The queue as the pages go to it: the connection, its paper and where the
// drawing is kept until it is sent.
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

    // False when the server cannot be reached, the queue does not exist or
    // no temporary file can be made.
    bool Open(const std::string& queue) {
        queue_ = queue;
        http_ = print_ipp::Connect();
        if (!http_)
            return false;
        print_ipp::Ipp reply = print_ipp::GetPrinterAttributes(http_.get(), queue, {"printer-name", "media-default"});
        if (!reply)
            return false;
        pageSize_ = PageSizeOf(print_ipp::AttrText(reply.get(), "media-default"));
        return MakeFile();
    }

    // The writer on the temporary file, set up like the queue's page.
    bool Begin(QPainter& painter, const std::string& docName) {
        if (!file_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return false;
        writer_ = std::make_unique<QPdfWriter>(&file_);
        writer_->setResolution(kResolution);
        writer_->setPageLayout(QPageLayout(pageSize_, QPageLayout::Portrait,
                                           QMarginsF(kMarginPoints, kMarginPoints, kMarginPoints, kMarginPoints),
                                           QPageLayout::Point));
        writer_->setTitle(QString::fromUtf8(docName.data(), static_cast<qsizetype>(docName.size())));
        writer_->setCreator(QStringLiteral("Vellumo"));
        return painter.begin(writer_.get());
    }

    QPdfWriter& Writer() { return *writer_; }

    // Ends the drawing and sends it as one PDF job named docName.
    bool Send(QPainter& painter, const std::string& docName) {
        bool ended = painter.end();
        bool written = file_.flush();
        file_.close();
        if (!ended || !written)
            return false;
        return print_internal::SubmitFile(http_.get(), queue_, path_, docName, "application/pdf") ==
               print_internal::SubmitResult::Printed;
    }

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

    bool MakeFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vellumo-pages-XXXXXX";
        // mkstemp makes the file 0600.
        int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        fd_ = fd;
        path_ = path;
        return true;
    }

    std::string queue_;
    print_ipp::Http http_;
    QPageSize pageSize_{QPageSize::A4};
    std::string path_;
    int fd_ = -1;
    QFile file_;
    std::unique_ptr<QPdfWriter> writer_;
};

}  // namespace

bool DrawAndSend(const std::string& queue, const std::string& docName,
                 const std::function<bool(QPainter&, QPdfWriter&)>& draw) {
    if (!EnsurePrintGuiApplication())
        return false;
    PageJob job;
    if (!job.Open(queue))
        return false;
    QPainter painter;
    if (!job.Begin(painter, docName))
        return false;
    if (!draw(painter, job.Writer())) {
        painter.end();
        return false;
    }
    return job.Send(painter, docName);
}

}  // namespace print_drawing

#include "libs/print/page_drawing.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <functional>
#include <memory>

#include "libs/print/ipp_session.h"
#include "libs/print/job_submit.h"
#include "libs/print/page_layout.h"
#include "libs/print/print.h"

namespace print_drawing {
namespace {

const char* const kProductName = "Vellumo";

QRect ToRect(const print_layout::Box& box) {
    return QRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
}

// The font text is drawn in when nothing else is chosen.
QFont DefaultFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    return font;
}

QFont TitleFont(int dpiY) {
    QFont font(QStringLiteral("arial"));
    font.setStyleHint(QFont::SansSerif);
    // 72 points: 72 x dpi / 72 device units.
    font.setPixelSize(dpiY > 0 ? dpiY : 72);
    font.setWeight(QFont::Black);
    font.setItalic(true);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

QString Drawable(std::string_view text) {
    std::string drawable = print_layout::DrawableText(text);
    return QString::fromUtf8(drawable.data(), static_cast<qsizetype>(drawable.size()));
}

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
        writer_->setCreator(QString::fromLatin1(kProductName));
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

// Opens the queue, lets draw fill the pages and sends them as one job; false
// when any step fails (then nothing is printed).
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

}  // namespace

bool PrintCoverPage(const std::string& queue, const std::string& docName, const std::string& coverText) {
    return DrawAndSend(queue, docName, [&](QPainter& painter, QPdfWriter& writer) {
        const print_layout::CoverGeometry g = print_layout::ComputeCoverGeometry(writer.width(), writer.height());

        QPen pen(Qt::black);
        pen.setStyle(Qt::SolidLine);
        pen.setWidth(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(ToRect(g.frame));
        painter.drawLine(g.frame.left, g.ruleY, g.frame.right, g.ruleY);

        painter.save();
        painter.setFont(TitleFont(writer.logicalDpiY()));
        painter.drawText(ToRect(g.title), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(kProductName));
        painter.restore();

        painter.setFont(DefaultFont());
        painter.drawText(ToRect(g.text), Qt::AlignLeft | Qt::AlignTop, Drawable(coverText));
        return true;
    });
}

bool PrintTextPages(const std::string& queue, const std::string& docName,
                    const std::vector<std::string_view>& pages) {
    if (pages.empty())
        return true;
    return DrawAndSend(queue, docName, [&](QPainter& painter, QPdfWriter& writer) {
        const QRect box = ToRect(print_layout::TextPageBox(writer.width(), writer.height()));
        painter.setPen(QPen(Qt::black));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0 && !writer.newPage())
                return false;
            painter.setFont(DefaultFont());
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, Drawable(pages[i]));
        }
        return true;
    });
}

}  // namespace print_drawing

// The yardstick for the drawing test's cost per pen move: a plain Qt scribble window, full
// screen, that draws each move's segment into its canvas image and repaints just the
// rectangle the segment changed.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

class Scribble final : public QWidget {
  public:
    Scribble() {
        setWindowTitle(QStringLiteral("Scribble reference"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        canvas_ = QImage(size(), QImage::Format_RGB32);
        canvas_.fill(Qt::white);
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect(), canvas_, event->rect());
    }
    void mousePressEvent(QMouseEvent* event) override { last_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        const QPoint at = event->position().toPoint();
        QPainter painter(&canvas_);
        painter.setPen(QPen(Qt::red, kPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(last_, at);
        update(
            QRect(last_, at).normalized().adjusted(-kPenWidth, -kPenWidth, kPenWidth, kPenWidth));
        last_ = at;
    }

  private:
    static constexpr int kPenWidth = 4;
    QImage canvas_;
    QPoint last_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Scribble window;
    // Covers the screen as the drawing test does, with or without a window manager.
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    return app.exec();
}

// A small windowed game for the desktop tests: a window that shows a hero's
// values and changes them on keys, as a game a user would search would.
// The values live where a real game keeps them: the points behind a
// two-level pointer chain from a global, the others in the hero's block on
// the heap. The window title and a line on standard output show every value
// whenever one changes (also when another program writes them).
//
// Keys:  d  lose 7 points       h  gain 5 points      g  gold + 100
//        m  move the hero to a newly allocated block (the old one is wiped
//           and kept, so its addresses go stale for good)
//        l  level + 1           q  quit
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct Hero {
  char tag[8] = "hero";
  std::int32_t points = 0;  // the chain's end: world -> hero -> points
  std::int16_t level = 0;
  std::int16_t pad = 0;
  float health = 0;
  std::int64_t gold = 0;
  char name[24] = {};
};

struct World {
  char tag[8] = "world";
  std::uint64_t ticks = 0;
  Hero* hero = nullptr;  // at offset 0x10
};

}  // namespace

// The chain's base: a global of the game's own module.
World* gWorld = nullptr;

namespace {

// Formatting a value leaves copies of it on the stack below the caller,
// which a search would find beside the value itself: they are wiped.
__attribute__((noinline)) void WipeStackBelow() {
  volatile char area[32768];
  for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

std::string StatusText() {
  const Hero& h = *gWorld->hero;
  char text[256];
  std::snprintf(text, sizeof text, "Hero game: points %d health %.2f gold %" PRId64 " level %d name %s", h.points,
                static_cast<double>(h.health), h.gold, static_cast<int>(h.level), h.name);
  return text;
}

// Where the values are, for the tests to check what a search found.
void SayPlaces() {
  const Hero* h = gWorld->hero;
  std::printf("places: world 0x%" PRIxPTR " hero 0x%" PRIxPTR " points 0x%" PRIxPTR " health 0x%" PRIxPTR
              " gold 0x%" PRIxPTR " level 0x%" PRIxPTR " name 0x%" PRIxPTR "\n",
              reinterpret_cast<std::uintptr_t>(&gWorld), reinterpret_cast<std::uintptr_t>(h),
              reinterpret_cast<std::uintptr_t>(&h->points), reinterpret_cast<std::uintptr_t>(&h->health),
              reinterpret_cast<std::uintptr_t>(&h->gold), reinterpret_cast<std::uintptr_t>(&h->level),
              reinterpret_cast<std::uintptr_t>(h->name));
  std::fflush(stdout);
}

class GameWindow : public QWidget {
 public:
  GameWindow() {
    setFixedSize(460, 160);
    // Another program may write the values: they are shown as they are now.
    connect(&m_timer, &QTimer::timeout, this, [this] { Refresh(); });
    m_timer.start(50);
    Refresh();
  }

  void Refresh() {
    const std::string text = StatusText();
    WipeStackBelow();
    if (text == m_shown) return;
    m_shown = text;
    setWindowTitle(QString::fromStdString(text));
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(30, 60, 30));
    p.setPen(Qt::white);
    const Hero& h = *gWorld->hero;
    const QString lines[] = {QString("Name: %1").arg(h.name), QString("Points: %1").arg(h.points),
                             QString("Health: %1").arg(static_cast<double>(h.health), 0, 'f', 2),
                             QString("Gold: %1").arg(h.gold), QString("Level: %1").arg(h.level)};
    int y = 24;
    for (const QString& line : lines) {
      p.drawText(16, y, line);
      y += 24;
    }
    WipeStackBelow();
  }

  void keyPressEvent(QKeyEvent* e) override {
    Hero& h = *gWorld->hero;
    switch (e->key()) {
      case Qt::Key_D: h.points -= 7; break;
      case Qt::Key_H: h.points += 5; break;
      case Qt::Key_G: h.gold += 100; break;
      case Qt::Key_L: h.level = static_cast<std::int16_t>(h.level + 1); break;
      case Qt::Key_M:
        MoveHero();
        SayPlaces();
        break;
      case Qt::Key_Q: close(); return;
      default: QWidget::keyPressEvent(e); return;
    }
    Refresh();
    WipeStackBelow();
  }

 private:
  static void MoveHero() {
    Hero* old = gWorld->hero;
    // Allocated while the old block is held, so it lands elsewhere.
    Hero* moved = new Hero(*old);
    gWorld->hero = moved;
    std::memset(static_cast<void*>(old), 0, sizeof(Hero));
    // The wiped block stays allocated: a later move never lands on an
    // earlier place, whose old addresses would then seem to work again.
    static std::vector<Hero*> left;
    left.push_back(old);
  }

  QTimer m_timer;
  std::string m_shown;
};

}  // namespace

int main(int argc, char** argv) {
  // Made before the window library's start-up, whose allocations vary from
  // run to run: copies started without address randomisation keep the
  // values at the same places, as such a game's copies do.
  gWorld = new World;
  gWorld->hero = new Hero;
  QApplication app(argc, argv);
  Hero& h = *gWorld->hero;
  h.points = 73187;  // beyond 16 bits: only a 4-byte integer holds it
  h.level = 12;
  h.health = 87.25f;
  h.gold = 5000000123LL;
  std::strcpy(h.name, "Aldebaran");
  SayPlaces();
  GameWindow w;
  w.move(700, 40);
  w.show();
  return app.exec();
}

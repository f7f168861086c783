// The rasteriser's queue: draws and clears are recorded with a copy of their
// state, their vertices and their textures' level tables, sorted into the
// tiles of the screen they touch, and drawn tile by tile when the queue is
// flushed, by the calling thread and a pool of worker threads. Each tile takes
// its commands in the order they were queued, and no pixel lies in two tiles,
// so the picture is the one a single thread draws.
#include <SDL.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/raster_core.h"

namespace {

using namespace raster_core;

constexpr int kMaxThreads = 64;
constexpr int kMaxTileSide = 256;

// ---- The queue ----

struct QueuedDraw {
    RasterTarget target;
    RasterState state;  // its textures are the copies below
    RasterTexture textures[RASTER_MAX_STAGES];
    const RasterTexture* source[RASTER_MAX_STAGES];  // the caller's, for telling states apart
    Draw d;
};

struct QueuedTri {
    uint32_t draw;
    RasterVertex v[3];
};

struct QueuedClear {
    int left, top, right, bottom;
    bool color, depth;
    uint16_t value;
    float z;
};

constexpr uint32_t kClearBit = 0x80000000u;  // a tile's entry that is a clear

// Memory that queued work reads or writes.
struct Span {
    const char* begin;
    const char* end;
};

struct Queue {
    bool active = false;  // something is queued, for `target`
    bool deferred = false;  // a finished picture no one may look at: dropped unless read
    RasterTarget target;
    int tileW = 64, tileH = 64;
    int cols = 0, rows = 0;
    std::vector<std::unique_ptr<QueuedDraw>> draws;  // kept from one flush to the next
    size_t drawCount = 0;
    std::vector<QueuedTri> tris;
    std::vector<QueuedClear> clears;
    std::vector<Span> sampled;              // texel memory of the queued draws
    std::vector<std::vector<uint32_t>> bins;  // per tile: triangles and clears
    std::vector<int> busy;                  // tiles with entries
    uint64_t epoch = 0;                     // times emptied
};
Queue q;

bool SameTarget(const RasterTarget& a, const RasterTarget& b) {
    return a.color == b.color && a.colorPitch == b.colorPitch && a.depth == b.depth && a.depth16 == b.depth16 &&
           a.depthPitch == b.depthPitch && a.width == b.width && a.height == b.height;
}

bool SameStage(const RasterStage& a, const RasterStage& b) {
    return a.colorOp == b.colorOp && a.colorArg1 == b.colorArg1 && a.colorArg2 == b.colorArg2 &&
           a.alphaOp == b.alphaOp && a.alphaArg1 == b.alphaArg1 && a.alphaArg2 == b.alphaArg2 &&
           a.coordSet == b.coordSet && a.addressU == b.addressU && a.addressV == b.addressV &&
           a.magFilter == b.magFilter && a.minFilter == b.minFilter && a.mipFilter == b.mipFilter &&
           a.lodBias == b.lodBias;
}

// Everything but the stages' textures.
bool SameState(const RasterState& a, const RasterState& b) {
    if (a.depthMode != b.depthMode || a.depthFunc != b.depthFunc || a.depthWrite != b.depthWrite ||
        a.wScale != b.wScale || a.wOffset != b.wOffset || a.colorWrite != b.colorWrite || a.blend != b.blend ||
        a.srcBlend != b.srcBlend || a.dstBlend != b.dstBlend || a.alphaTest != b.alphaTest ||
        a.alphaFunc != b.alphaFunc || a.alphaRef != b.alphaRef || a.keyMode != b.keyMode ||
        a.keyColor != b.keyColor || a.flatShade != b.flatShade || a.perspective != b.perspective ||
        a.cull != b.cull || a.clipLeft != b.clipLeft || a.clipTop != b.clipTop || a.clipRight != b.clipRight ||
        a.clipBottom != b.clipBottom)
        return false;
    for (int i = 0; i < RASTER_MAX_STAGES; ++i)
        if (!SameStage(a.stages[i], b.stages[i])) return false;
    return true;
}

bool SameTexture(const RasterTexture& a, const RasterTexture& b) {
    if (a.levelCount != b.levelCount || a.pow2 != b.pow2 || a.keyed != b.keyed) return false;
    for (int i = 0; i < a.levelCount && i < RASTER_MAX_LEVELS; ++i)
        if (a.levels[i].texels != b.levels[i].texels || a.levels[i].width != b.levels[i].width ||
            a.levels[i].height != b.levels[i].height)
            return false;
    return true;
}

Span BufferSpan(const void* p, int pitch, int rows, size_t size) {
    const char* b = static_cast<const char*>(p);
    size_t bytes = rows > 0 ? (static_cast<size_t>(rows) * static_cast<size_t>(std::max(pitch, 0))) * size : 0;
    return {b, b + bytes};
}

// Forgets everything queued without drawing it.
void Drop() {
    for (int tile : q.busy) q.bins[static_cast<size_t>(tile)].clear();
    q.busy.clear();
    q.tris.clear();
    q.clears.clear();
    q.sampled.clear();
    q.drawCount = 0;
    q.active = false;
    q.deferred = false;
    ++q.epoch;
}

// Makes `target` the queue's target, drawing what was queued for another (a
// deferred picture that no one read is dropped instead).
void Begin(const RasterTarget& target) {
    if (q.active && SameTarget(q.target, target) && !q.deferred) return;
    if (q.deferred)
        Drop();
    else
        RasterFlush();
    q.active = true;
    q.target = target;
    q.cols = (std::max(target.width, 1) + q.tileW - 1) / q.tileW;
    q.rows = (std::max(target.height, 1) + q.tileH - 1) / q.tileH;
    if (q.bins.size() < static_cast<size_t>(q.cols) * q.rows) q.bins.resize(static_cast<size_t>(q.cols) * q.rows);
}

void Bin(int x0, int y0, int x1, int y1, uint32_t entry) {
    for (int ty = y0 / q.tileH; ty <= (y1 - 1) / q.tileH; ++ty)
        for (int tx = x0 / q.tileW; tx <= (x1 - 1) / q.tileW; ++tx) {
            int tile = ty * q.cols + tx;
            std::vector<uint32_t>& bin = q.bins[static_cast<size_t>(tile)];
            if (bin.empty()) q.busy.push_back(tile);
            bin.push_back(entry);
        }
}

// The queued copy of a draw's state: the last one again when nothing changed.
uint32_t DrawFor(const RasterState& state) {
    if (q.drawCount > 0) {
        const QueuedDraw& last = *q.draws[q.drawCount - 1];
        bool same = SameState(last.state, state);
        for (int i = 0; same && i < RASTER_MAX_STAGES; ++i) {
            const RasterTexture* t = state.stages[i].texture;
            same = t == last.source[i] && (!t || SameTexture(*t, last.textures[i]));
        }
        if (same) return static_cast<uint32_t>(q.drawCount - 1);
    }
    if (q.drawCount == q.draws.size()) q.draws.push_back(std::make_unique<QueuedDraw>());
    QueuedDraw& qd = *q.draws[q.drawCount];
    qd.target = q.target;
    qd.state = state;
    for (int i = 0; i < RASTER_MAX_STAGES; ++i) {
        const RasterTexture* t = state.stages[i].texture;
        qd.source[i] = t;
        if (!t) continue;
        qd.textures[i] = *t;
        qd.state.stages[i].texture = &qd.textures[i];
        // The texel memory the draw reads, for RasterFlushIfUsing.
        const char* lo = nullptr;
        const char* hi = nullptr;
        for (int l = 0; l < t->levelCount && l < RASTER_MAX_LEVELS; ++l) {
            const RasterLevel& lv = t->levels[l];
            if (!lv.texels) continue;
            Span s = BufferSpan(lv.texels, lv.width, lv.height, sizeof(uint32_t));
            if (!lo || s.begin < lo) lo = s.begin;
            if (!hi || s.end > hi) hi = s.end;
        }
        if (lo && (q.sampled.empty() || q.sampled.back().begin != lo || q.sampled.back().end != hi))
            q.sampled.push_back({lo, hi});
    }
    Prepare(qd.d, qd.target, qd.state);
    return static_cast<uint32_t>(q.drawCount++);
}

// ---- Drawing the tiles ----

// The depth of a tile while it is drawn, one buffer for each drawing thread.
thread_local std::vector<float> tileDepth;

// Whether the tile's entries test, write or clear depth.
bool TileUsesDepth(const std::vector<uint32_t>& bin) {
    uint32_t lastDraw = ~0u;
    for (uint32_t e : bin) {
        if (e & kClearBit) {
            if (q.clears[e & ~kClearBit].depth) return true;
        } else if (q.tris[e].draw != lastDraw) {
            lastDraw = q.tris[e].draw;
            if (q.draws[lastDraw]->d.depth) return true;
        }
    }
    return false;
}

// The clear that a tile's entries begin with, when it sets the whole tile's depth.
const QueuedClear* FirstClearOfDepth(const std::vector<uint32_t>& bin, int left, int top, int right, int bottom) {
    if (bin.empty() || !(bin[0] & kClearBit)) return nullptr;
    const QueuedClear& c = q.clears[bin[0] & ~kClearBit];
    bool whole = c.depth && c.left <= left && c.top <= top && c.right >= right && c.bottom >= bottom;
    return whole ? &c : nullptr;
}

void DrawTile(int tile) {
    int tx = tile % q.cols, ty = tile / q.cols;
    int left = tx * q.tileW, top = ty * q.tileH;
    int right = std::min(left + q.tileW, q.target.width), bottom = std::min(top + q.tileH, q.target.height);
    const std::vector<uint32_t>& bin = q.bins[static_cast<size_t>(tile)];
    const RasterTarget& target = q.target;
    DepthView z;
    const bool depth = target.HasDepth() && TileUsesDepth(bin);
    bool folded = false;  // the first clear's depth is in the tile's buffer already
    if (depth) {
        // The tile's depth in a buffer of its own: filled by a first clear of it
        // all, else taken from the target's.
        tileDepth.resize(static_cast<size_t>(q.tileW) * q.tileH);
        z = {tileDepth.data(), q.tileW, left, top};
        if (const QueuedClear* c = FirstClearOfDepth(bin, left, top, right, bottom)) {
            FillRect(target, z, left, top, right, bottom, false, 0, true, c->z);
            folded = true;
        } else {
            for (int y = top; y < bottom; ++y) {
                float* row = z.Row(y, left);
                const size_t at = static_cast<size_t>(y) * target.depthPitch + left;
                if (target.depth16)
                    Depth16ToFloats(target.depth16 + at, row, right - left);
                else
                    std::copy(target.depth + at, target.depth + at + (right - left), row);
            }
        }
    }
    for (uint32_t e : bin) {
        if (e & kClearBit) {
            const QueuedClear& c = q.clears[e & ~kClearBit];
            int l = std::max(left, c.left), t = std::max(top, c.top);
            int r = std::min(right, c.right), b = std::min(bottom, c.bottom);
            bool clearDepth = c.depth && depth && !folded;
            folded = false;
            if (l < r && t < b && (c.color || clearDepth)) FillRect(target, z, l, t, r, b, c.color, c.value, clearDepth, c.z);
        } else {
            folded = false;
            const QueuedTri& tri = q.tris[e];
            const Draw& d = q.draws[tri.draw]->d;
            int l = std::max(left, d.clipL), t = std::max(top, d.clipT);
            int r = std::min(right, d.clipR), b = std::min(bottom, d.clipB);
            if (l < r && t < b) DrawInRect(d, tri.v[0], tri.v[1], tri.v[2], l, t, r, b, z);
        }
    }
    if (!depth) return;
    for (int y = top; y < bottom; ++y) {
        const float* row = z.Row(y, left);
        const size_t at = static_cast<size_t>(y) * target.depthPitch + left;
        if (target.depth16)
            FloatsToDepth16(row, target.depth16 + at, right - left);
        else
            std::copy(row, row + (right - left), target.depth + at);
    }
}

// ---- The worker threads ----

int threadSetting = 0;  // 0: from the environment, or one per core

int CoreCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int WantedThreads() {
    int n = threadSetting;
    if (n <= 0) {
        const char* env = std::getenv("GAME_RASTER_THREADS");
        char* end = nullptr;
        long v = env && *env ? std::strtol(env, &end, 10) : 0;
        n = env && *env && end && *end == '\0' && v > 0 ? static_cast<int>(std::min<long>(v, kMaxThreads)) : 0;
    }
    if (n <= 0) n = CoreCount();
    return std::clamp(n, 1, kMaxThreads);
}

// Workers wait for a job, then take tiles from the shared list until none is
// left. The flushing thread takes tiles too, closes the job when the list is
// done and waits for the workers still drawing one.
struct Pool {
    std::mutex m;
    std::condition_variable wake, done;
    std::vector<std::thread> threads;
    bool stop = false;
    bool open = false;      // a job takes workers
    uint64_t job = 0;       // its number
    int inJob = 0;          // workers drawing in it
    std::atomic<int> next{0};
    const int* tiles = nullptr;
    int tileCount = 0;

    void TakeTiles() {
        for (;;) {
            int i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= tileCount) return;
            DrawTile(tiles[i]);
        }
    }

    void Work() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [&] { return stop || (open && job != seen); });
            if (stop) return;
            seen = job;
            ++inJob;
            lock.unlock();
            TakeTiles();
            lock.lock();
            if (--inJob == 0) done.notify_all();
        }
    }

    void Start(int workers) {
        // Signals go to the program's own threads, never to these.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        for (int i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void Run(const int* list, int count) {
        {
            std::lock_guard<std::mutex> lock(m);
            tiles = list;
            tileCount = count;
            next.store(0, std::memory_order_relaxed);
            open = true;
            ++job;
        }
        wake.notify_all();
        TakeTiles();
        std::unique_lock<std::mutex> lock(m);
        open = false;
        done.wait(lock, [&] { return inJob == 0; });
    }

    void Join() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        wake.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
    }
};

Pool* pool = nullptr;
int poolThreads = 0;  // the threads drawing with it, the caller's included

// A child of fork has none of the workers: it leaves the pool alone (never
// destroyed, as its threads cannot be joined there) and starts its own.
std::vector<Pool*> forsaken;
void AfterFork() {
    if (pool) forsaken.push_back(pool);
    pool = nullptr;
    poolThreads = 0;
}

void JoinPool() {
    if (!pool) return;
    pool->Join();
    delete pool;
    pool = nullptr;
    poolThreads = 0;
}

// Joins the workers when the program (or the library holding this) ends.
struct PoolOwner {
    ~PoolOwner() { JoinPool(); }
} poolOwner;

Pool* PoolFor(int threads) {
    if (pool && poolThreads == threads) return pool;
    JoinPool();
    static bool forkHandled = false;
    if (!forkHandled) {
        pthread_atfork(nullptr, nullptr, AfterFork);
        forkHandled = true;
    }
    pool = new Pool;
    pool->Start(threads - 1);
    poolThreads = threads;
    return pool;
}

}  // namespace

// ---- Queued drawing ----

void RasterQueueTriangles(const RasterTarget& target, const RasterState& state, const RasterVertex* vertices,
                          const uint16_t* indices, int triangleCount) {
    if (!target.color || triangleCount <= 0) return;
    Begin(target);
    uint32_t draw = DrawFor(state);
    const Draw& d = q.draws[draw]->d;
    for (int i = 0; i < triangleCount; ++i) {
        const RasterVertex& a = vertices[indices[3 * i]];
        const RasterVertex& b = vertices[indices[3 * i + 1]];
        const RasterVertex& c = vertices[indices[3 * i + 2]];
        int x0, y0, x1, y1;
        if (!TriangleBounds(d, a, b, c, &x0, &y0, &x1, &y1)) continue;
        auto index = static_cast<uint32_t>(q.tris.size());
        q.tris.push_back({draw, {a, b, c}});
        Bin(x0, y0, x1, y1, index);
    }
}

void RasterQueueClear(const RasterTarget& target, int left, int top, int right, int bottom, bool clearColor,
                      uint16_t color, bool clearDepth, float depth) {
    clearColor = clearColor && target.color;
    clearDepth = clearDepth && target.HasDepth();
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, target.width);
    bottom = std::min(bottom, target.height);
    if ((!clearColor && !clearDepth) || left >= right || top >= bottom) return;
    Begin(target);
    auto index = static_cast<uint32_t>(q.clears.size());
    q.clears.push_back({left, top, right, bottom, clearColor, clearDepth, color, depth});
    Bin(left, top, right, bottom, index | kClearBit);
}

void RasterFlush() {
    if (!q.active) return;
    // The busiest tiles first, so that no thread is left with a long one at the end.
    std::stable_sort(q.busy.begin(), q.busy.end(), [](int a, int b) {
        return q.bins[static_cast<size_t>(a)].size() > q.bins[static_cast<size_t>(b)].size();
    });
    int threads = std::min(WantedThreads(), static_cast<int>(q.busy.size()));
    if (threads <= 1) {
        for (int tile : q.busy) DrawTile(tile);
    } else {
        PoolFor(WantedThreads())->Run(q.busy.data(), static_cast<int>(q.busy.size()));
    }
    Drop();
}

void RasterDeferQueued() {
    if (q.active) q.deferred = true;
}

namespace {
// Held where every copy of the rasteriser in the process reads it.
constexpr const char* kDropUnseenHint = "PLATFORM_DROP_UNSEEN_FRAMES";
}

void RasterSetDropUnseenFrames(bool on) { SDL_SetHint(kDropUnseenHint, on ? "1" : "0"); }

bool RasterDropsUnseenFrames() { return SDL_GetHintBoolean(kDropUnseenHint, SDL_FALSE) == SDL_TRUE; }

void RasterFlushIfUsing(const void* memory, size_t bytes) {
    if (!q.active || !memory) return;
    const char* b = static_cast<const char*>(memory);
    const char* e = b + bytes;
    auto overlaps = [&](Span s) { return s.begin < e && b < s.end; };
    const RasterTarget& t = q.target;
    bool used = overlaps(BufferSpan(t.color, t.colorPitch, t.height, sizeof(uint16_t))) ||
                (t.depth && overlaps(BufferSpan(t.depth, t.depthPitch, t.height, sizeof(float)))) ||
                (t.depth16 && overlaps(BufferSpan(t.depth16, t.depthPitch, t.height, sizeof(uint16_t))));
    for (size_t i = 0; !used && i < q.sampled.size(); ++i) used = overlaps(q.sampled[i]);
    if (used) RasterFlush();
}

uint64_t RasterQueueEpoch() { return q.epoch; }

void RasterRelease() {
    RasterFlush();
    JoinPool();
}

void RasterSetThreads(int count) {
    RasterFlush();
    threadSetting = std::clamp(count, 0, kMaxThreads);
}

int RasterThreadCount() { return WantedThreads(); }

void RasterSetTilesForTest(int width, int height) {
    RasterFlush();
    q.tileW = std::clamp(width / kCellW * kCellW, kCellW, kMaxTileSide);
    q.tileH = std::clamp(height / kBandRows * kBandRows, kBandRows, kMaxTileSide);
}

void RasterUseBaselineKernelsForTest(bool on) {
    RasterFlush();
    UseBaselineKernels(on);
}

const char* RasterKernelSet() { return KernelSet(); }

// ---- Drawing at once ----

void RasterDrawTriangles(const RasterTarget& target, const RasterState& state, const RasterVertex* vertices,
                         const uint16_t* indices, int triangleCount) {
    RasterQueueTriangles(target, state, vertices, indices, triangleCount);
    RasterFlush();
}

void RasterDrawTriangle(const RasterTarget& target, const RasterState& state, const RasterVertex& a,
                        const RasterVertex& b, const RasterVertex& c) {
    const RasterVertex v[3] = {a, b, c};
    const uint16_t idx[3] = {0, 1, 2};
    RasterDrawTriangles(target, state, v, idx, 1);
}

void RasterClear(const RasterTarget& target, int left, int top, int right, int bottom, bool clearColor,
                 uint16_t color, bool clearDepth, float depth) {
    RasterQueueClear(target, left, top, right, bottom, clearColor, color, clearDepth, depth);
    RasterFlush();
}

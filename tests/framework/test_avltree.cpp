// AVL tree: balance after rotations, key order per variant, walk order per
// variant, and a randomised comparison against std::map.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "avltree.h"

namespace {

// Checks order, stored heights and the AVL balance; returns the height (-1 for empty).
template <typename Node, typename Key>
int checkSubtree(const Node *n, const Key *lo, const Key *hi, int &count)
{
    if (!n)
        return -1;
    count++;
    if (lo) {
        EXPECT_LT(*lo, n->key);
    }
    if (hi) {
        EXPECT_LT(n->key, *hi);
    }
    int l = checkSubtree(n->left, lo, &n->key, count);
    int r = checkSubtree(n->right, &n->key, hi, count);
    int h = (l > r ? l : r) + 1;
    EXPECT_EQ(n->height, h) << "key " << n->key;
    EXPECT_LE(abs(l - r), 1) << "unbalanced at key " << n->key;
    return h;
}

template <typename Node>
int checkTree(const Node *root)
{
    int count = 0;
    checkSubtree<Node, decltype(root->key)>(root, nullptr, nullptr, count);
    return count;
}

std::vector<long long> g_visited;

template <typename Node>
void record(Node *n)
{
    g_visited.push_back(n->key);
}

template <typename Node, typename Insert>
Node *build(Insert insert, std::initializer_list<long long> keys)
{
    Node *root = nullptr;
    for (long long k : keys)
        root = insert((decltype(root->key))k, root);
    return root;
}

}  // namespace

TEST(AvlTree, RotationsBalanceSmallTrees)
{
    using namespace avl_ref;
    struct {
        std::initializer_list<long long> keys;
        unsigned root;
        int height;
    } cases[] = {
        {{1, 2, 3}, 2, 1},                    // single left rotation
        {{3, 2, 1}, 2, 1},                    // single right rotation
        {{3, 1, 2}, 2, 1},                    // left-right double rotation
        {{1, 3, 2}, 2, 1},                    // right-left double rotation
        {{1, 2, 3, 4, 5, 6, 7}, 4, 2},        // ascending run stays perfect
        {{10, 5, 15, 3, 7, 6}, 7, 2},         // double rotation one level down
    };
    for (auto &c : cases) {
        AVL_NODE *root = build<AVL_NODE>(avl_insert, c.keys);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->key, c.root);
        EXPECT_EQ(root->height, c.height);
        EXPECT_EQ(checkTree(root), (int)c.keys.size());
        avl_dispose(root);
    }
}

TEST(AvlTree, ExistingKeyKeepsItsData)
{
    using namespace avl_ref;
    AVL_NODE *root = build<AVL_NODE>(avl_insert, {5, 3, 8});
    AVL_NODE *n = avl_find(3, root);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->data, nullptr);  // a new node starts without data
    n->data = malloc(16);
    void *data = n->data;
    EXPECT_EQ(avl_insert(3, root), root);
    EXPECT_EQ(avl_find(3, root), n);
    EXPECT_EQ(n->data, data);
    EXPECT_EQ(checkTree(root), 3);
    avl_dispose(root);  // frees the data too (checked by the ASan build)
}

TEST(AvlTree, SignedAndUnsignedOrderAtTheSignBit)
{
    {
        using namespace avl_diag;
        AVL_NODE *root = build<AVL_NODE>(avl_insert, {0, 0x7FFFFFFF, (int)0x80000000, -1});
        EXPECT_EQ(avl_find_min(root)->key, (int)0x80000000);  // sorts before 0
        EXPECT_EQ(avl_find_max(root)->key, 0x7FFFFFFF);
        EXPECT_NE(avl_find((int)0x80000000, root), nullptr);
        avl_dispose(root);
    }
    for (int variant = 0; variant < 2; variant++) {
        avl_ref::AVL_NODE *root = nullptr;
        for (unsigned k : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
            root = variant ? avl_rtsp::avl_insert(k, root) : avl_ref::avl_insert(k, root);
        EXPECT_EQ(avl_ref::avl_find_min(root)->key, 0u);
        EXPECT_EQ(avl_ref::avl_find_max(root)->key, 0xFFFFFFFFu);
        EXPECT_EQ(checkTree(root), 4);
        avl_ref::avl_dispose(root);
    }
}

TEST(AvlTree, WalkOrderPerVariant)
{
    // Keys 1..7 make a perfect tree with root 4.
    const std::vector<long long> inOrder = {1, 2, 3, 4, 5, 6, 7};
    const std::vector<long long> preOrder = {4, 2, 1, 3, 6, 5, 7};

    g_visited.clear();
    avl_ref::AVL_NODE *a = build<avl_ref::AVL_NODE>(avl_ref::avl_insert, {1, 2, 3, 4, 5, 6, 7});
    avl_ref::avl_iterator(a, record<avl_ref::AVL_NODE>);
    EXPECT_EQ(g_visited, inOrder);

    g_visited.clear();
    avl_rtsp::AVL_NODE *b = build<avl_rtsp::AVL_NODE>(avl_rtsp::avl_insert, {1, 2, 3, 4, 5, 6, 7});
    avl_rtsp::avl_iterator(b, record<avl_rtsp::AVL_NODE>);
    EXPECT_EQ(g_visited, preOrder);

    g_visited.clear();
    avl_diag::AVL_NODE *c = build<avl_diag::AVL_NODE>(avl_diag::avl_insert, {1, 2, 3, 4, 5, 6, 7});
    avl_diag::avl_iterator(c, record<avl_diag::AVL_NODE>);
    EXPECT_EQ(g_visited, preOrder);

    // A NULL callback visits nothing; an empty tree neither.
    avl_ref::avl_iterator(a, nullptr);
    avl_ref::avl_iterator(nullptr, record<avl_ref::AVL_NODE>);
    EXPECT_EQ(g_visited, preOrder);

    avl_ref::avl_dispose(a);
    avl_rtsp::avl_dispose(b);
    avl_diag::avl_dispose(c);
}

namespace {
// Matches nodes whose key is a multiple of the key asked for.
int multipleOf(unsigned key, avl_rtsp::AVL_NODE *n)
{
    return n->key % key == 0 ? 0 : 1;
}
}  // namespace

TEST(AvlTree, FindExSearchesInKeyOrder)
{
    using namespace avl_rtsp;  // pre-order walk, but find_ex is still in key order
    AVL_NODE *root = build<AVL_NODE>(avl_insert, {8, 4, 12, 2, 6, 10, 14, 9});
    struct {
        unsigned key;
        long long found;  // -1: none
    } cases[] = {{3, 6}, {5, 10}, {7, 14}, {9, 9}, {11, -1}, {2, 2}};
    for (auto &c : cases) {
        AVL_NODE *n = avl_find_ex(c.key, root, multipleOf);
        if (c.found < 0) {
            EXPECT_EQ(n, nullptr) << c.key;
        } else {
            EXPECT_TRUE(n && n->key == (unsigned)c.found) << c.key;
        }
    }
    EXPECT_EQ(avl_find_ex(3, root, nullptr), nullptr);
    EXPECT_EQ(avl_find_ex(3, nullptr, multipleOf), nullptr);
    EXPECT_EQ(avl_find_min(nullptr), nullptr);
    EXPECT_EQ(avl_find_max(nullptr), nullptr);
    EXPECT_EQ(avl_find(1, nullptr), nullptr);
    avl_dispose(root);
}

namespace {
std::vector<long long> g_walk;
void collect(avl_diag::AVL_NODE *n)
{
    g_walk.push_back(n->key);
}
}  // namespace

TEST(AvlTree, RandomisedAgainstStdMap)
{
    std::mt19937 rng(20240601);
    for (int round = 0; round < 20; round++) {
        avl_diag::AVL_NODE *root = nullptr;
        std::map<int, int> ref;
        // Narrow ranges give many duplicates; wide ones cross the sign bit.
        std::uniform_int_distribution<int> pick(round % 2 ? -50 : INT32_MIN, round % 2 ? 50 : INT32_MAX);
        for (int i = 0; i < 600; i++) {
            int k = pick(rng);
            root = avl_diag::avl_insert(k, root);
            auto *n = avl_diag::avl_find(k, root);
            ASSERT_NE(n, nullptr);
            if (ref.emplace(k, i).second) {
                n->data = malloc(sizeof(int));
                *(int *)n->data = i;
            }
        }
        ASSERT_EQ(checkTree(root), (int)ref.size());
        for (auto &kv : ref) {
            auto *n = avl_diag::avl_find(kv.first, root);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(*(int *)n->data, kv.second);  // the first insertion's data is kept
        }
        EXPECT_EQ(avl_diag::avl_find_min(root)->key, ref.begin()->first);
        EXPECT_EQ(avl_diag::avl_find_max(root)->key, ref.rbegin()->first);
        // Pre-order walk: every key once, root first.
        g_walk.clear();
        avl_diag::avl_iterator(root, collect);
        ASSERT_EQ(g_walk.size(), ref.size());
        EXPECT_EQ(g_walk.front(), root->key);
        std::vector<long long> sorted(g_walk);
        std::sort(sorted.begin(), sorted.end());
        std::vector<long long> keys;
        for (auto &kv : ref)
            keys.push_back(kv.first);
        EXPECT_EQ(sorted, keys);
        // A tree of n nodes is never taller than 1.44 log2(n + 2).
        EXPECT_LE(root->height, (int)(1.4405 * std::log2(ref.size() + 2.0)));
        // Removals, present keys and absent ones: the rest stays found, with
        // its own data, and balanced.
        for (int i = 0; i < 400 && !ref.empty(); i++) {
            int k = i % 3 == 0 ? pick(rng) : std::next(ref.begin(), (long)(rng() % ref.size()))->first;
            auto *n = avl_diag::avl_find(k, root);
            ASSERT_EQ(n != nullptr, ref.count(k) == 1);
            if (n)
                free(n->data);
            root = avl_diag::avl_remove(k, root);
            ref.erase(k);
            ASSERT_EQ(avl_diag::avl_find(k, root), nullptr);
            ASSERT_EQ(checkTree(root), (int)ref.size());
        }
        for (auto &kv : ref)
            EXPECT_EQ(*(int *)avl_diag::avl_find(kv.first, root)->data, kv.second);
        if (root) {
            EXPECT_LE(root->height, (int)(1.4405 * std::log2(ref.size() + 2.0)));
        }
        avl_diag::avl_dispose(root);
    }
}

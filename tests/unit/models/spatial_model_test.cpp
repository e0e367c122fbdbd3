#include "platform/pc/models/spatial_model.h"

#include <cstdlib>
#include <vector>

#include "fixtures.h"

using namespace lirra_test;

namespace {

// Positions are drawn for all 1000 nodes, x, y, z node after node, whatever
// the node count; the boot times that follow start 3000 draws on.
TEST(SimpleSpatialModel, DrawsThreeCoordinatesForEveryNode) {
  setup_sim(2);
  srand(1);  // the state of a never-seeded generator
  std::vector<int> d(3001);
  for (int& v : d) v = rand();

  srand(1);
  const spatial_model* m = create_simple_spatial_model();
  m->init();
  EXPECT_EQ(rand(), d[3000]);

  for (int node = 0; node < 1000; node++) {
    point3D p{-1, -1, -1};
    m->get_position(node, 0, &p);
    const double expected[3] = {static_cast<double>(d[3 * node] % 1000),
                                static_cast<double>(d[3 * node + 1] % 1000),
                                static_cast<double>(d[3 * node + 2] % 1000)};
    ASSERT_EQ(p.xCoordinate, expected[0]) << "node " << node;
    ASSERT_EQ(p.yCoordinate, expected[1]) << "node " << node;
    ASSERT_EQ(p.zCoordinate, expected[2]) << "node " << node;
  }
}

// Nodes do not move: the time of the question plays no part.
TEST(SimpleSpatialModel, PositionIsTheSameAtEveryTime) {
  setup_sim(1000);
  const spatial_model* m = create_simple_spatial_model();
  m->init();
  for (int node = 0; node < 1000; node++) {
    point3D first{};
    point3D later{-1, -1, -1};
    m->get_position(node, 0, &first);
    m->get_position(node, TICKS_PER_SECOND * 3600, &later);
    ASSERT_EQ(later.xCoordinate, first.xCoordinate) << "node " << node;
    ASSERT_EQ(later.yCoordinate, first.yCoordinate) << "node " << node;
    ASSERT_EQ(later.zCoordinate, first.zCoordinate) << "node " << node;
  }
}

}  // namespace

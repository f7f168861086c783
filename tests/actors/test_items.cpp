// Items and the inventory: picking up, the selection, dropping, using items on
// what is in reach, the inventory bar and the weapon strip.
#include <gmock/gmock.h>

#include "game/Network/TickLoop.h"
#include "actors/player_fixture.h"

using namespace playertest;
using testing::HasSubstr;

namespace {

// Counts its "ItemUsed" calls and keeps the last argument; counts its
// "ItemActivated" calls and keeps the last target and actor flag.
const char* kItemScript = R"(
var used usedWith activated target actor
func ItemUsed n
  ref used
  ref used
  num 1
  add
  store
  ref usedWith
  ref n
  store
  ret
func ItemActivated t isactor
  ref activated
  ref activated
  num 1
  add
  store
  ref target
  ref t
  store
  ref actor
  ref isactor
  store
  ret
)";

// Keeps the player and the item of the last use.
const char* kTargetScript = R"(
var uses who what
func UseItem player item
  ref uses
  ref uses
  num 1
  add
  store
  ref who
  ref player
  store
  ref what
  ref item
  store
  ret
)";

class Items : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Icons are assigned by data index, one for each kind of item and not for each object, so
        // the tests look the indexes up by name here.
        for (const char* item : {"keycard", "medkit", "papers", "compass"}) di[item] = GetDataIndex(item);
    }
    OrgPlayerStruct* Carrier() { return Red(300, -14, 0); }
    // The inventory is the list of the hand object's children, and child 0 is the item held and
    // shown. The hand is looked up again on each call, because p->Hand is an index that changes
    // when it is invalidated or the player is rebuilt.
    static OrgProjectStruct* Hand(const OrgPlayerStruct* p) { return Pro[p->Hand]; }
    std::map<std::string, int> di;
};

// The item script's variables are read by position: 0 used, 1 usedWith, 2 activated, 3 target, 4
// actor. Each object has its own set, which is how the card and the kit can be told apart.
TEST_F(Items, FirstItemIsShownAndUsedLaterOnesAreHidden) {
    Script("keycard", kItemScript);
    Script("medkit", kItemScript);
    SetItemTextureNr(di["keycard"], 4);
    SetItemTextureNr(di["medkit"], 5);
    OrgPlayerStruct* p = Carrier();
    OrgProjectStruct* card = Loose("keycard", 320, -12, 0);
    card->DragInDof = 0.5f;
    AddPlayerItem(p, card->ProInx);
    ASSERT_EQ(Hand(p)->nChilds, 1);
    EXPECT_EQ(Hand(p)->pChilds[0], card);
    EXPECT_EQ(card->Player, p);
    EXPECT_TRUE(card->Flag & PRO_VISIBLE);
    // ItemUsed ran once with argument 1 when the card came into the empty hand; the kit below goes
    // in behind it and gets no call.
    EXPECT_EQ(Var(card, 0), 1.0f);
    EXPECT_EQ(Var(card, 1), 1.0f);
    // Carried: moved with the hand, hitting nothing, in the hand's place.
    EXPECT_TRUE(card->Flag & PRO_MOVES);
    EXPECT_FALSE(card->Flag & (PRO_HITOBJECTS | PRO_HITLAND | PRO_NOIMPULSE));
    EXPECT_TRUE(card->Flag & PRO_HIDDENINSIDE);
    // The position is now relative to the hand, so the 320 it was placed at has become 0.
    EXPECT_EQ(card->Position.RX, 0.0f);
    EXPECT_EQ(card->Dof.RZ, Hand(p)->Dof.RZ);
    EXPECT_EQ(p->ActiveItemNr, 0);
    // The bar stays up for 182 ticks from the current tick, 1000.
    EXPECT_EQ(ShowInventoryTime, 1182);  // the local player sees it arrive
    EXPECT_EQ(ShowInventoryHandProject, Hand(p));

    OrgProjectStruct* kit = Give(p, "medkit");
    EXPECT_EQ(Hand(p)->nChilds, 2);
    EXPECT_FALSE(kit->Flag & PRO_VISIBLE);
    EXPECT_EQ(Var(kit, 0), 0.0f);
    // ActiveItemNr is the place in the bar, not the child in the hand: the kit is selected while
    // the card is still the one shown.
    EXPECT_EQ(p->ActiveItemNr, 1);  // the new item selected

    // A second card is absorbed: freed by the next tick, nothing else changes.
    OrgProjectStruct* second = Loose("keycard", 320, -12, 5);
    AddPlayerItem(p, second->ProInx);
    EXPECT_EQ(Hand(p)->nChilds, 2);
    EXPECT_EQ(second->Player, nullptr);
    EXPECT_FALSE(second->Flag & PRO_VISIBLE);
    // A lifetime of length 0 starting at the current tick has already run out, which is what gets
    // the object freed.
    EXPECT_EQ(second->EventStart, 1000);
    EXPECT_EQ(second->EventLength, 0);
    EXPECT_EQ(Var(card, 0), 1.0f);
    // An item with a lifetime is no item to take.
    OrgProjectStruct* dying = Loose("papers", 320, -12, 5);
    // Alive from tick 990 to 1040, so at tick 1000 it is still there but due to vanish.
    dying->EventStart = 990;
    dying->EventLength = 50;
    AddPlayerItem(p, dying->ProInx);
    EXPECT_EQ(Hand(p)->nChilds, 2);
}

TEST_F(Items, WeaponsShowTheStripAndOtherItemsNeedAnIcon) {
    OrgPlayerStruct* p = Carrier();
    // The gun has no icon either, but as a weapon it goes to the strip and leaves the inventory
    // bar alone. The compass is neither a weapon nor has an icon, so adding it is fatal.
    Give(p, "gun");
    EXPECT_EQ(ShowWeaponTime, 1182);
    EXPECT_EQ(ShowWeaponHandProject, Hand(p));
    EXPECT_EQ(ShowInventoryTime, 0);
    EXPECT_FATAL(Give(p, "compass"), "activeitem not found");
    // A data index beyond the icon table has no icon.
    EXPECT_EQ(ItemIcon(ITEM_TEXTURE_ENTRIES), -1);
    EXPECT_EQ(ItemIcon(-1), -1);
    EXPECT_FATAL(SetItemTextureNr(ITEM_TEXTURE_ENTRIES, 1), "SetItemTextureNr out of range");
}

TEST_F(Items, BadHandsAndPlayerNumbersAreFatal) {
    OrgPlayerStruct* p = Carrier();
    int card = Loose("keycard")->ProInx;
    EXPECT_FATAL(AddItem(1, card), "AddItem\\(1,");
    EXPECT_FATAL(RemoveItem(1, 0), "RemoveItem\\(1,0\\)");
    EXPECT_FATAL(PlayerHasItem(-1, "keycard"), "PlayerHasItem\\(-1,keycard\\)");
    // Object number 0 is never a valid item, so PlayerHasItem can return 0 for not found.
    EXPECT_FATAL(AddItem(0, 0), "Invalid item 0");
    EXPECT_FATAL(PlayerRemoveItem(p, 1), "only handles the active item");
    // Breaks the hand index to reach the checks for it. The line at the end restores it from the
    // player's parts, so the player is whole again for whatever follows.
    p->Hand = -1;
    EXPECT_FATAL(AddPlayerItem(p, card), "AddPlayerItem\\(\\): Invalid HandId Hand=-1");
    EXPECT_FATAL(PlayerHasItem(0, "keycard"), "PlayerHasItem\\(\\): Invalid HandId Hand=-1");
    p->Hand = p->pProjects[RED_HAND];
}

TEST_F(Items, SelectionCyclesTheItemsWithIcons) {
    SetItemTextureNr(di["keycard"], 1);
    SetItemTextureNr(di["medkit"], 2);
    SetItemTextureNr(di["papers"], 3);
    OrgPlayerStruct* p = Carrier();
    EXPECT_EQ(GetActiveItem(p), nullptr);
    // With an empty hand this must neither select anything nor open the bar.
    NextActiveItem(p);  // nothing to choose from
    EXPECT_FALSE(CheckItemMenuActive(p));
    OrgProjectStruct* card = Give(p, "keycard");
    Give(p, "gun");  // no icon: not in the bar
    OrgProjectStruct* kit = Give(p, "medkit");
    OrgProjectStruct* papers = Give(p, "papers");
    // Giving an item selects it, so the selection is put back to the first one before cycling.
    p->ActiveItemNr = 0;
    std::vector<int> order;
    std::vector<OrgProjectStruct*> chosen;
    for (int k = 0; k < 4; ++k) {
        NextActiveItem(p);
        order.push_back(p->ActiveItemNr);
        chosen.push_back(GetActiveItem(p));
    }
    // The bar holds card, kit and papers as 0, 1 and 2; the gun is skipped although it is child 1.
    // Starting from 0, four steps give 1, 2, then 0 by wrapping round, then 1.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(chosen, (std::vector<OrgProjectStruct*>{kit, papers, card, kit}));
    EXPECT_TRUE(CheckItemMenuActive(p));
    EXPECT_EQ(PlayerHasItem(0, "papers"), papers->ProInx);
    EXPECT_EQ(PlayerHasItem(0, "compass"), 0);
    RemoveItemMenu(p);
    EXPECT_FALSE(CheckItemMenuActive(p));
    EXPECT_EQ(ShowInventoryTime, 0);
    // SetActiveItem swaps a child to the front and shows it.
    SetActiveItem(Hand(p), 2);
    EXPECT_EQ(Hand(p)->pChilds[0], kit);
    EXPECT_TRUE(kit->Flag & PRO_VISIBLE);
    EXPECT_FALSE(card->Flag & PRO_VISIBLE);
    SetActiveItem(Hand(p), 9);  // no such child
    EXPECT_EQ(Hand(p)->pChilds[0], kit);
}

TEST_F(Items, DroppedItemLandsBesideTheShadow) {
    SetItemTextureNr(di["keycard"], 1);
    SetItemTextureNr(di["medkit"], 2);
    OrgPlayerStruct* p = Carrier();
    // An empty hand is no error: -1 says that nothing was dropped.
    EXPECT_EQ(PlayerRemoveItem(p, 0), -1);
    OrgProjectStruct* card = Give(p, "keycard");
    OrgProjectStruct* kit = Give(p, "medkit");
    p->ActiveItemNr = 0;  // the card, in hand, chosen in the bar
    OrgProjectStruct* shadow = Part(p, RED_BODY)->ShadowProject;
    shadow->Position = At(310, -9, 20);
    int dropped = PlayerRemoveItem(p, 0);
    EXPECT_EQ(dropped, card->ProInx);
    EXPECT_EQ(card->Mother, nullptr);
    EXPECT_EQ(card->Player, nullptr);
    EXPECT_TRUE(card->Flag & PRO_VISIBLE);
    EXPECT_TRUE(card->Flag & PRO_HITOBJECTS);
    // Dropping undoes what carrying set: the item no longer moves with the hand, and other objects
    // can hit it again.
    EXPECT_FALSE(card->Flag & (PRO_MOVES | PRO_ROTATES | PRO_HITLAND | PRO_NOIMPULSE));
    EXPECT_EQ(card->DragInDof, 0.0f);
    // The item lies 25 to the side of the shadow and 3 above it, as y grows downwards: 310 - 25 =
    // 285 and -9 - 3 = -12, with z unchanged.
    EXPECT_FLOAT_EQ(card->Position.RX, 285.0f);
    EXPECT_FLOAT_EQ(card->Position.RY, -12.0f);
    EXPECT_FLOAT_EQ(card->Position.RZ, 20.0f);
    EXPECT_EQ(Hand(p)->nChilds, 1);
    // The next item takes the free place in the hand at once, so the player is not left holding a
    // hidden one.
    EXPECT_TRUE(kit->Flag & PRO_VISIBLE);
    EXPECT_EQ(p->ChangeVehicleStart, 999);
    EXPECT_FALSE(CheckItemMenuActive(p));
}

TEST_F(Items, NamedItemsAreDroppedWhereTheCarrierIs) {
    OrgPlayerStruct* p = Carrier();
    // With a shadow: where the shadow lies.
    Part(p, RED_BODY)->ShadowProject->Position = At(305, -9, 3);
    // The place is chosen in order: the carrier's shadow, then what it rides on, then the land.
    // Here the item takes the shadow's height as it is, -9, without the lift that PlayerRemoveItem
    // adds.
    DropNamedItem("papers", Part(p, RED_BODY));
    OrgProjectStruct* a = Newest("papers");
    EXPECT_FLOAT_EQ(a->Position.RX, 305.0f);
    EXPECT_FLOAT_EQ(a->Position.RY, -9.0f);
    EXPECT_TRUE(a->Flag & PRO_HIDDENINSIDE);
    EXPECT_EQ(a->DragRotate, 0.0f);
    // Riding on something: it rides along.
    DropNamedItem("medkit", Part(p, RED_UPPER));
    OrgProjectStruct* b = Newest("medkit");
    // The item becomes a child of what the carrier rides on, not of the carrier itself.
    EXPECT_EQ(b->Mother, Part(p, RED_LOWER));
    // Loose on the land: a little above the ground under it.
    OrgProjectStruct* stone = Loose("crate", 350, -40, 0);
    stone->LandFace = nullptr;
    DropNamedItem("keycard", stone);
    OrgProjectStruct* c = Newest("keycard");
    EXPECT_FLOAT_EQ(c->Position.RX, 350.0f);
    // The stone's own height of -40 plays no part. The item goes 3 above the land at the stone's x
    // and z.
    EXPECT_NEAR(c->Position.RY, LandHeight(350, 0) - 3.0f, 0.01f);
    EXPECT_FATAL(DropNamedItem("keycard", nullptr), "NULL in DropNamedItem\\(\\)");
}

TEST_F(Items, UseReachesTheObjectsAroundAndTellsTheItem) {
    Script("keycard", kItemScript);
    Script("door", kTargetScript);
    Script("crate", kTargetScript);
    SetItemTextureNr(di["keycard"], 1);
    OrgPlayerStruct* p = Carrier();
    OrgProjectStruct* card = Give(p, "keycard");
    OrgProjectStruct* door = Loose("door", 300, -14, 15);     // radius about 11: in reach
    OrgProjectStruct* far = Loose("crate", 300, -14, 120);    // out of reach
    OrgPlayerStruct* car = Vehicle(1, 330, -14, 0);           // an actor's body in reach
    LogCapture log;
    UseActiveItem(card, 0);
    std::string text = log.Take();
    // The target's UseItem gets the player's number, 0, and the item's data index, not its object
    // number, so a script can tell what kind of item was used.
    EXPECT_EQ(Var(door, 0), 1.0f);
    EXPECT_EQ(Var(door, 1), 0.0f);
    EXPECT_EQ(Var(door, 2), static_cast<float>(di["keycard"]));
    EXPECT_EQ(Var(far, 0), 0.0f);
    // The item is told once for each target. The user's own body is also within reach but is not
    // counted, and the car counts although it has no script.
    EXPECT_EQ(Var(card, 2), 2.0f);  // the door and the car
    EXPECT_THAT(text, HasSubstr("UseItemOn(door)\n"));
    EXPECT_THAT(text, HasSubstr("UseItemOn(carbody)\n"));
    // The last target was the car: it belongs to an actor.
    bool carLast = Var(card, 3) == static_cast<float>(Part(car, 0)->ProInx);
    bool doorLast = Var(card, 3) == static_cast<float>(door->ProInx);
    EXPECT_TRUE(carLast || doorLast);
    EXPECT_EQ(Var(card, 4), carLast ? 1.0f : 0.0f);
    EXPECT_EQ(ShowInventoryTime, 1182);

    // Nothing in reach: the item hears of it once, with (0, 0).
    PlaceProject(Part(p, RED_BODY), -300, -14, -300);
    UseActiveItem(card, 0);
    EXPECT_EQ(Var(card, 2), 3.0f);
    EXPECT_EQ(Var(card, 3), 0.0f);
    EXPECT_EQ(Var(card, 4), 0.0f);
    // An item that has a lifetime is not told.
    card->EventStart = 1000;
    card->EventLength = 10;
    UseActiveItem(card, 0);
    EXPECT_EQ(Var(card, 2), 3.0f);
    // Puts the card back to having no lifetime, so that it is not freed as expired later.
    card->EventStart = card->EventLength = -1;
}

TEST_F(Items, BarShowsTheIconsInAColumnAtTheRight) {
    SetItemTextureNr(di["keycard"], 2);
    SetItemTextureNr(di["medkit"], 12);
    OrgPlayerStruct* p = Carrier();
    Give(p, "keycard");
    Give(p, "medkit");  // selected
    ASSERT_EQ(ShowInventoryTime, 1182);
    void* icons = rig::TextureHandle("interfc1.tga");
    void* frames = rig::TextureHandle("interfc2.tga");

    gPacketCounter = 1004;
    InternalShowInventory();
    // Eight frames are drawn first, whether their places are filled or not, then one icon for each
    // of the two items on top of them.
    ASSERT_EQ(Drawn().size(), 10u);
    for (int k = 0; k < 8; ++k) {
        const DrawnQuad& d = Drawn()[k];
        EXPECT_EQ(d.texture, frames);
        EXPECT_EQ(d.quad.x[0], 580);
        // Cells are 32 pixels wide and 36 apart, which leaves gaps of 4. The far corner is
        // inclusive, so 580 + 32 - 1 = 611.
        EXPECT_EQ(d.quad.y[0], 10 + 36 * k);
        EXPECT_EQ(d.quad.x[2], 611);
        EXPECT_EQ(d.quad.y[2], 41 + 36 * k);
        // Four ticks into a fade of 7.28 ticks, with 0.99 as the highest alpha: about 0.54.
        EXPECT_NEAR(d.quad.alpha, 0.99f * 4.0f / 7.28f, 1e-4f);  // fading in
    }
    const Draw2DStruct& card = Drawn()[8].quad;
    EXPECT_EQ(Drawn()[8].texture, icons);
    EXPECT_EQ(card.x[0], 580);
    EXPECT_EQ(card.y[0], 10);
    // The picture has eight 32-pixel cells in a row. The factors 1.01 and 0.99 pull the edges
    // slightly into the cell: 64 / 256 * 1.01 = 0.2525.
    EXPECT_NEAR(card.u[0], 64.0f / 256.0f * 1.01f, 1e-6f);  // icon 2: column 2, row 0
    EXPECT_NEAR(card.v[1], 32.0f / 256.0f * 0.99f, 1e-6f);
    // Icons that are not selected are dimmed to 0.7 on top of the fade.
    EXPECT_NEAR(card.alpha, 0.99f * 0.7f * 4.0f / 7.28f, 1e-4f);
    const Draw2DStruct& kit = Drawn()[9].quad;
    // Place 1 starts at y = 46. At 1.27 times its size the icon is 8.7 pixels larger, half of it
    // on each side, so 46 - 4.4 = 41.6 is cut to 41.
    EXPECT_EQ(kit.y[0], 41);  // growing: 4 ticks in, 1.27 times, 4.4 up and left
    EXPECT_NEAR(kit.u[0], 128.0f / 256.0f * 1.01f, 1e-6f);  // icon 12: column 4, row 1
    EXPECT_NEAR(kit.v[0], 32.0f / 256.0f * 1.01f, 1e-6f);

    // Fully grown and faded in; then faded out at the end.
    Drawn().clear();
    gPacketCounter = 1100;
    InternalShowInventory();
    ASSERT_EQ(Drawn().size(), 10u);
    // Fully grown, the selected icon is 48 pixels wide, 1.5 times the cell, so it starts 8 pixels
    // further left and up: 580 - 8 = 572 and 46 - 8 = 38.
    EXPECT_EQ(Drawn()[9].quad.x[0], 572);
    EXPECT_EQ(Drawn()[9].quad.y[0], 38);
    EXPECT_EQ(Drawn()[9].quad.x[2], 572 + 47);
    EXPECT_NEAR(Drawn()[9].quad.alpha, 0.99f, 1e-4f);
    Drawn().clear();
    // The fade out mirrors the fade in: 2 ticks are left until 1182, so alpha is 2 / 7.28 of the
    // full value.
    gPacketCounter = 1180;
    InternalShowInventory();
    EXPECT_NEAR(Drawn()[0].quad.alpha, 0.99f * 2.0f / 7.28f, 1e-4f);
    Drawn().clear();
    gPacketCounter = 1183;
    InternalShowInventory();
    EXPECT_TRUE(Drawn().empty());
    // Drawing after the end also clears the time, so the bar counts as closed from then on.
    EXPECT_EQ(ShowInventoryTime, 0);
}

TEST_F(Items, IconsAreCellsOfTheInterfacePictures) {
    // The empty slot is the lower left quarter of its own picture, u from 0 to 0.5 and v from 0.5
    // to 1, so it does not follow the grid of eight cells that the icons use.
    DrawInventoryIcon(EMPTY_SLOT_ICON, 100, 50, 32, 1.0f);
    // The size changes only the corners on the screen; the part of the picture that is shown stays
    // a full cell.
    DrawInventoryIcon(13, 0, 0, 16, 0.5f);
    ASSERT_EQ(Drawn().size(), 2u);
    const Draw2DStruct& frame = Drawn()[0].quad;
    EXPECT_EQ(Drawn()[0].texture, rig::TextureHandle("interfc2.tga"));
    EXPECT_FLOAT_EQ(frame.u[0], 0.0f);
    EXPECT_FLOAT_EQ(frame.v[0], 0.5f * 1.01f);
    EXPECT_FLOAT_EQ(frame.u[2], 0.5f * 0.99f);
    EXPECT_FLOAT_EQ(frame.v[2], 0.99f);
    // Corners: top left, bottom left, bottom right, top right.
    EXPECT_EQ(frame.x[1], 100);
    EXPECT_EQ(frame.y[1], 81);
    EXPECT_EQ(frame.x[3], 131);
    EXPECT_EQ(frame.y[3], 50);
    EXPECT_EQ(frame.ColorKeyOn, 0);
    const Draw2DStruct& icon = Drawn()[1].quad;
    EXPECT_FLOAT_EQ(icon.u[0], 160.0f / 256.0f * 1.01f);  // icon 13: column 5, row 1
    EXPECT_FLOAT_EQ(icon.v[0], 32.0f / 256.0f * 1.01f);
    EXPECT_FLOAT_EQ(icon.alpha, 0.495f);

    // The pictures were loaded by the draws above and are kept. Without this reset the failing
    // loader would not be asked at all.
    ResetWeaponStripForTest();
    CreateTextureFunc = [](const char*, int) -> void* { return nullptr; };
    EXPECT_FATAL(DrawInventoryIcon(1, 0, 0, 32, 1.0f), "ShowWeapons\\(\\) interfc1.tga not found");
    // The loader is a global hook, so the recording one must be put back for the tests that
    // follow.
    CreateTextureFunc = rig::RecordTexture;
}

TEST_F(Items, StripShowsOnlyTheLocalPlayersWeapons) {
    OrgPlayerStruct* me = Carrier();
    OrgPlayerStruct* other = Red(0, -14, 300);
    // The other player is number 1, and the strip belongs to the local player, number 0.
    Give(other, "gun");
    EXPECT_EQ(ShowWeaponTime, 0);
    EXPECT_EQ(CheckIfAddedItemIsWeapon(Loose("keycard")), 0);
    OrgProjectStruct* gun = Give(me, "gun");
    EXPECT_EQ(ShowWeaponTime, 1182);
    EXPECT_EQ(DoWeaponFade, 1);
    gPacketCounter = 1050;
    // Cleared by hand, so that a second fade would be noticed if the next call started one.
    DoWeaponFade = 0;
    EXPECT_EQ(CheckIfAddedItemIsWeapon(gun), 1);  // shown again: not faded in anew
    // The strip was still up until 1182, so showing it again only moves its end: 1050 + 182 =
    // 1232.
    EXPECT_EQ(ShowWeaponTime, 1232);
    EXPECT_EQ(DoWeaponFade, 0);
}

TEST_F(Items, NewPlayersGetAKnife) {
    // An empty message is enough to create the player, so the knife does not come from anything
    // the message says.
    NewRedMessageStruct msg{};
    CreateNewRedPlayer(&msg);
    ASSERT_EQ(nPlayers, 1);
    OrgPlayerStruct* p = pPlayers[0];
    ASSERT_EQ(Hand(p)->nChilds, 1);
    OrgProjectStruct* knife = Hand(p)->pChilds[0];
    EXPECT_EQ(knife->DataIndex, GetDataIndex("knife"));
    EXPECT_EQ(knife->Player, p);
    EXPECT_TRUE(knife->Flag & PRO_VISIBLE);
    EXPECT_EQ(ShowWeaponTime, 1182);
}

TEST_F(Items, RebuiltPlayersGetTheirItemsBack) {
    // The keycard is no weapon, so without an icon giving it would be fatal.
    SetItemTextureNr(di["keycard"], 1);
    OrgPlayerStruct* p = Carrier();
    Give(p, "knife");
    Give(p, "keycard");
    Give(p, "gun");
    int n = 0;
    // The list must be read before the player is deleted, while the hand still has its children.
    // The array belongs to the caller, who releases it with free.
    int* carried = ReadCarriedItems(p, &n);
    ASSERT_EQ(n, 3);
    DeletePlayer(p, 0);
    CreatePlayer(p, TYPE_RED, 300, -14, 0);
    // The rebuilt hand starts empty, so whatever is in it afterwards came from the list.
    EXPECT_EQ(Hand(p)->nChilds, 0);
    GiveBackCarriedItems(0, carried, n);
    std::free(carried);
    ASSERT_EQ(Hand(p)->nChilds, 3);
    // The items come back as new objects, so their kinds and their order are compared, not their
    // pointers.
    EXPECT_EQ(Hand(p)->pChilds[0]->DataIndex, GetDataIndex("knife"));
    EXPECT_EQ(Hand(p)->pChilds[1]->DataIndex, di["keycard"]);
    EXPECT_EQ(Hand(p)->pChilds[2]->DataIndex, GetDataIndex("gun"));
}

TEST_F(Items, TheWorldResetRebuildsAHumanWithTheItemsItCarried) {
    SetItemTextureNr(di["keycard"], 1);
    OrgPlayerStruct* p = Carrier();
    Give(p, "keycard");
    Give(p, "gun");
    int before = Hand(p)->nChilds;
    std::vector<int> carried;
    // Copies the data indexes instead of the pointers, because the reset may replace the carried
    // objects.
    for (int i = 0; i < before; ++i) carried.push_back(Hand(p)->pChilds[i]->DataIndex);
    ResetAll();
    // This has to stop the test on failure, or the loop below would read past the hand's children.
    ASSERT_EQ(Hand(p)->nChilds, before);
    for (int i = 0; i < before; ++i) EXPECT_EQ(Hand(p)->pChilds[i]->DataIndex, carried[i]) << i;
}

}  // namespace

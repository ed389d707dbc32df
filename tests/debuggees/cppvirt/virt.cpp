// A virtual member function called through a pointer to the base class.
struct Animal {
    int legs;
    virtual int speak(int times);
};
struct Dog : Animal {
    int bark;
    int speak(int times);
};
int Animal::speak(int times) { return legs * times; }
int Dog::speak(int times) {
    return bark * times;
}
int main() {
    Dog d; d.legs = 4; d.bark = 3;
    Animal *a = &d;
    return a->speak(2);   // 6
}
